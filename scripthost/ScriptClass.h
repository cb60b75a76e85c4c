#pragma once

#include "scripthost/PythonLink.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <structmember.h>
#include <vector>

// Internal to the library: the Python classes that scripts see, made with Python's own type
// machinery, so that binding an object for a record and calling it cost what a Python object
// costs. Their texts (argument errors, signatures) are those scripts have always met.
namespace SCRIPTHOST
{
// The Python object of a script-visible class T: its reference to the C++ object.
template <class T> struct ScriptObject
{
    PyObject_HEAD
    ScriptReference<T>* reference;
    PyObject* weakReferences;
};

// Runs a call of a script into C++; a C++ failure becomes the Python error it has always been.
template <class Call> PyObject* callFromScript(Call&& call)
{
    try
    {
        return call();
    }
    catch (pybind11::error_already_set& e)
    {
        e.restore();
    }
    catch (const pybind11::builtin_exception& e)
    {
        e.set_error();
    }
    catch (const std::bad_alloc&)
    {
        PyErr_NoMemory();
    }
    catch (const std::exception& e)
    {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

// Raises the TypeError for arguments that fit no signature: "<name>(): incompatible function
// arguments ..." for a method (self and the arguments as invoked), "__init__(): incompatible
// constructor arguments ..." when name is null (the arguments without self).
inline PyObject* raiseIncompatibleArguments(const char* name, const char* signature,
                                            PyObject* self, PyObject* const* arguments,
                                            Py_ssize_t count, PyObject* keywordNames)
{
    std::string text = name == nullptr
                           ? std::string("__init__(): incompatible constructor arguments. The "
                                         "following argument types are supported:\n    1. ")
                           : std::string(name) + "(): incompatible function arguments. The "
                                                 "following argument types are supported:\n    1. ";
    text += signature;
    text += "\n\nInvoked with: ";
    bool some = false;
    const auto add = [&text](PyObject* value)
    {
        PyObject* shown = PyObject_Repr(value);
        const char* bytes = shown != nullptr ? PyUnicode_AsUTF8(shown) : nullptr;
        if (bytes == nullptr)
        {
            PyErr_Clear();
            text += "<repr raised Error>";
        }
        else
            text += bytes;
        Py_XDECREF(shown);
    };
    if (self != nullptr)
    {
        add(self);
        some = true;
    }
    const Py_ssize_t named = keywordNames != nullptr ? PyTuple_GET_SIZE(keywordNames) : 0;
    for (Py_ssize_t i = 0; i < count; ++i)
    {
        text += some ? ", " : "";
        add(arguments[i]);
        some = true;
    }
    if (named > 0)
    {
        text += some ? "; kwargs: " : "kwargs: ";
        for (Py_ssize_t i = 0; i < named; ++i)
        {
            PyObject* key = PyObject_Str(PyTuple_GET_ITEM(keywordNames, i));
            const char* bytes = key != nullptr ? PyUnicode_AsUTF8(key) : nullptr;
            if (bytes == nullptr)
                PyErr_Clear();
            text += std::string(i == 0 ? "" : ", ") + (bytes != nullptr ? bytes : "") + "=";
            Py_XDECREF(key);
            add(arguments[count + i]);
        }
    }
    PyErr_SetString(PyExc_TypeError, text.c_str());
    return nullptr;
}

// The C++ object behind a script's object; a Python RuntimeError once its owner destroyed it.
template <class T> T& targetOf(PyObject* self)
{
    ScriptReference<T>* reference = reinterpret_cast<ScriptObject<T>*>(self)->reference;
    if (reference == nullptr)
        throw pybind11::type_error(std::string(Py_TYPE(self)->tp_name) +
                                   ".__init__() must be called when overriding __init__");
    return reference->get();
}

// The class's Python type, made once per process (with the Python lock held).
template <class T> class ScriptClass
{
public:
    // methods ends with a null entry. A script's own object ("T()") takes no arguments;
    // constructor is how argument errors name that signature, initText the text of __init__.
    static PyObject* typeObject(const char* qualifiedName, PyMethodDef* methods,
                                const char* constructor, const char* initText)
    {
        if (s_type != nullptr)
        {
            Py_INCREF(s_type);
            return s_type;
        }
        static PyMemberDef members[] = {
            {"__weaklistoffset__", T_PYSSIZET,
             static_cast<Py_ssize_t>(offsetof(ScriptObject<T>, weakReferences)), READONLY,
             nullptr},
            {nullptr, 0, 0, 0, nullptr}};
        PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(&deallocate)},
                               {Py_tp_new, reinterpret_cast<void*>(&PyType_GenericNew)},
                               {Py_tp_init, reinterpret_cast<void*>(&initialiseSlot)},
                               {Py_tp_methods, methods},
                               {Py_tp_members, members},
                               {0, nullptr}};
        PyType_Spec typeSpec = {qualifiedName, sizeof(ScriptObject<T>), 0,
                                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, slots};
        PyObject* type = PyType_FromSpec(&typeSpec);
        if (type == nullptr)
            throw pybind11::error_already_set();
        // __init__ as a method of its own, so that it shows its signature and subclasses can
        // call it; the slot above serves the class's own calls.
        s_constructor = constructor;
        s_initDefinition = {"__init__",
                            reinterpret_cast<PyCFunction>(
                                reinterpret_cast<void (*)()>(&initialiseMethod)),
                            METH_FASTCALL | METH_KEYWORDS, initText};
        PyObject* init =
            PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(type), &s_initDefinition);
        if (init == nullptr ||
            PyDict_SetItemString(reinterpret_cast<PyTypeObject*>(type)->tp_dict, "__init__",
                                 init) != 0)
        {
            Py_XDECREF(init);
            Py_DECREF(type);
            throw pybind11::error_already_set();
        }
        Py_DECREF(init);
        PyType_Modified(reinterpret_cast<PyTypeObject*>(type));
        s_type = type;
        Py_INCREF(s_type);
        return s_type;
    }

    // A new Python object for reference; the class must exist.
    static PyObject* wrap(std::unique_ptr<ScriptReference<T>> reference)
    {
        PyTypeObject* type = reinterpret_cast<PyTypeObject*>(s_type);
        PyObject* object = type->tp_alloc(type, 0);
        if (object == nullptr)
            throw pybind11::error_already_set();
        reinterpret_cast<ScriptObject<T>*>(object)->reference = reference.release();
        return object;
    }

private:
    // "__init__" of a script's own object: a C++ object of its own, no arguments taken.
    static PyObject* initialiseMethod(PyObject* self, PyObject* const* arguments,
                                      Py_ssize_t count, PyObject* keywordNames)
    {
        if (count != 0 || (keywordNames != nullptr && PyTuple_GET_SIZE(keywordNames) != 0))
            return raiseIncompatibleArguments(nullptr, s_constructor, nullptr, arguments, count,
                                              keywordNames);
        return callFromScript(
            [self]
            {
                auto* object = reinterpret_cast<ScriptObject<T>*>(self);
                auto reference = std::make_unique<ScriptReference<T>>(std::make_unique<T>());
                delete object->reference;
                object->reference = reference.release();
                Py_RETURN_NONE;
            });
    }

    static int initialiseSlot(PyObject* self, PyObject* arguments, PyObject* keywords)
    {
        std::vector<PyObject*> values;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(arguments); ++i)
            values.push_back(PyTuple_GET_ITEM(arguments, i));
        PyObject* names = nullptr;
        if (keywords != nullptr && PyDict_GET_SIZE(keywords) != 0)
        {
            names = PyTuple_New(PyDict_GET_SIZE(keywords));
            if (names == nullptr)
                return -1;
            PyObject* key = nullptr;
            PyObject* value = nullptr;
            Py_ssize_t position = 0;
            for (Py_ssize_t i = 0; PyDict_Next(keywords, &position, &key, &value); ++i)
            {
                Py_INCREF(key);
                PyTuple_SET_ITEM(names, i, key);
                values.push_back(value);
            }
        }
        PyObject* result = initialiseMethod(self, values.data(), PyTuple_GET_SIZE(arguments),
                                            names);
        Py_XDECREF(names);
        if (result == nullptr)
            return -1;
        Py_DECREF(result);
        return 0;
    }

    static void deallocate(PyObject* self)
    {
        PyTypeObject* type = Py_TYPE(self);
        auto* object = reinterpret_cast<ScriptObject<T>*>(self);
        if (object->weakReferences != nullptr)
            PyObject_ClearWeakRefs(self);
        delete object->reference;
        object->reference = nullptr;
        type->tp_free(self);
        Py_DECREF(type);
    }

    static inline PyObject* s_type = nullptr;
    static inline const char* s_constructor = "";
    static inline PyMethodDef s_initDefinition = {};
};
} // namespace SCRIPTHOST
