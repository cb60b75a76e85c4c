/*
 * Exercises a container of named settings, each with a value, a validator and display data. Items
 * can be reached by name through find() and in sequence through a separate list of order numbers,
 * and several tests compare both because the two can differ: a rejected default removes the item
 * but keeps its number, and reading an unknown name creates an item without one. Further tests
 * cover dependencies between items, copying, observers and merging one container into another. A
 * new container already holds four hidden items, so item counts start at 4.
 */
#include "utilities/Settings.h"

#include "utilities/Observer.h"
#include "utilities/StringHelpers.h"
#include "utilities/ValidatorInt.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace UTILITIES;

namespace
{
// The bounds are passed as text, like the values they check. The upper bound itself is allowed:
// the default "255" passes 0 to 255 in the merge test below.
std::unique_ptr<Validator> intValidator(const Char* minimum, const Char* maximum)
{
    return createValidator(Validator::INTEGER_TYPE, false, {minimum, maximum});
}

// With no list of permitted values every text passes except the empty one, which CopyValuesTo
// relies on further down.
std::unique_ptr<Validator> anyText() { return createValidator(Validator::STRING_TYPE, false, {}); }

// Copies the sequence into a vector so that it can be compared in one step, numbers and names
// together.
std::vector<std::pair<int, String>> order(const Settings& settings)
{
    return {settings.beginOrder(), settings.endOrder()};
}

// Counts notifications and ignores their content. It is attached by pointer, so a test detaches it
// before either side goes away.
class CountingObserver : public Observer
{
public:
    void update(Subject*, const UpdateParameters&) override { ++m_updates; }
    int m_updates = 0;
};
} // namespace

TEST(Settings, NewObjectHoldsTheFourHiddenGeneralItems)
{
    Settings settings;
    EXPECT_EQ(settings.getItemCount(), 4u);
    EXPECT_EQ(settings.getVisibleItemCount(), 0u);
    const std::vector<std::pair<int, String>> expectedOrder = {
        {1000, UTXT("fileFilter_Settings")},
        {1001, UTXT("fileFilter_LoadData")},
        {1002, UTXT("fileDirectory_Settings")},
        {1003, UTXT("fileDirectory_LoadData")}};
    EXPECT_EQ(order(settings), expectedOrder);
    // The second pair of iterators must walk the same sequence as beginOrder() and endOrder().
    EXPECT_EQ((std::vector<std::pair<int, String>>(settings.orderBegin(), settings.orderEnd())),
              expectedOrder);

    struct Case
    {
        const Char* name;
        const Char* label;
        const Char* value;
        const Char* description;
    };
    const Case cases[] = {
        {UTXT("fileFilter_Settings"), UTXT("Filter für Settings"), UTXT("All files (*.*)"),
         UTXT("Filter zur Auswahl der Dateien im Settings Dialog. <Name> (Filter);; <Name> "
              "(Filter) ... ")},
        {UTXT("fileFilter_LoadData"), UTXT("Filter für Dateiauswahl"), UTXT("All files (*.*)"),
         UTXT("Filter zur Auswahl der Dateien.  <Name> (Filter);; <Name> (Filter) ...")},
        {UTXT("fileDirectory_Settings"), UTXT("Verzeichnis für Settings"), UTXT("c:\\"),
         UTXT("Standardverzeichnis wenn Dialog geoeffnet wird.")},
        {UTXT("fileDirectory_LoadData"), UTXT("Verzeichnis für Dateiauswahl"), UTXT("c:\\"),
         UTXT("Standardverzeichnis wenn Dialog geoeffnet wird.")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(wideToNarrow(c.name));
        const auto it = settings.find(c.name);
        // Ends the test if the item is missing, because the iterator is dereferenced next.
        ASSERT_NE(it, settings.end());
        const Settings::Item& item = it->second;
        EXPECT_EQ(item.m_label, c.label);
        EXPECT_EQ(item.m_value, c.value);
        EXPECT_EQ(item.m_description, c.description);
        EXPECT_TRUE(item.m_hidden);
        EXPECT_FALSE(item.m_dependent);
        EXPECT_FALSE(item.m_encrypted);
        // The checks below dereference the validator, so a null pointer has to stop the test here.
        ASSERT_NE(item.m_validator, nullptr);
        EXPECT_EQ(item.m_validator->getType(), Validator::STRING_TYPE);
        EXPECT_FALSE(item.m_validator->isOptional());
        EXPECT_TRUE(item.m_validator->getProperties().empty());
    }
}

TEST(Settings, AddItemWithAnOrderNumberInUseFails)
{
    Settings settings;
    ASSERT_TRUE(settings.addItem(UTXT("port"), 1, UTXT("Port"), UTXT("80"), UTXT(""), false, false,
                                 false, intValidator(UTXT("0"), UTXT("20000"))));
    // Number 1 belongs to "port", and 1000 in the next call to one of the four hidden items.
    // Either clash must refuse the new item completely.
    EXPECT_FALSE(settings.addItem(UTXT("host"), 1, UTXT("Host"), UTXT("x"), UTXT(""), false, false,
                                  false, anyText()));
    EXPECT_FALSE(settings.addItem(UTXT("host"), 1000, UTXT("Host"), UTXT("x"), UTXT(""), false,
                                  false, false, anyText()));
    EXPECT_EQ(settings.find(UTXT("host")), settings.end());
    // Four hidden items plus "port".
    EXPECT_EQ(settings.getItemCount(), 5u);
    EXPECT_EQ(settings.getVisibleItemCount(), 1u);
}

TEST(Settings, RedefinitionKeepsItsPositionAndTakesTheNewDefault)
{
    Settings settings;
    ASSERT_TRUE(settings.addItem(UTXT("port"), 5, UTXT("Port"), UTXT("80"), UTXT(""), false, false,
                                 false, intValidator(UTXT("0"), UTXT("20000"))));
    ASSERT_TRUE(settings.addItem(UTXT("b"), 6, UTXT("B"), UTXT("x"), UTXT(""), false, false, false,
                                 anyText()));
    // Allowed by the first range, 0 to 20000. It makes the value differ from the old default, so
    // the test can tell whether a redefinition keeps it.
    ASSERT_TRUE(settings.setValue(UTXT("port"), UTXT("8080"), true));
    // The name exists already, so the new number 7 is ignored and the item stays at 5. The other
    // properties are replaced, and the value 8080 gives way to the new default 443.
    ASSERT_TRUE(settings.addItem(UTXT("port"), 7, UTXT("New port"), UTXT("443"), UTXT("d"), true,
                                 true, true, intValidator(UTXT("1"), UTXT("1000"))));
    EXPECT_EQ(settings.getValue(UTXT("port")), UTXT("443"));
    const Settings::Item& item = settings.find(UTXT("port"))->second;
    EXPECT_EQ(item.m_label, UTXT("New port"));
    EXPECT_EQ(item.m_description, UTXT("d"));
    EXPECT_TRUE(item.m_hidden && item.m_dependent && item.m_encrypted);
    // 8080 lies outside the new range of 1 to 1000.
    EXPECT_FALSE(settings.setValue(UTXT("port"), UTXT("8080"), true)); // the new validator
    const std::vector<std::pair<int, String>> expectedOrder = {
        {5, UTXT("port")},
        {6, UTXT("b")},
        {1000, UTXT("fileFilter_Settings")},
        {1001, UTXT("fileFilter_LoadData")},
        {1002, UTXT("fileDirectory_Settings")},
        {1003, UTXT("fileDirectory_LoadData")}};
    EXPECT_EQ(order(settings), expectedOrder);
}

TEST(Settings, DefaultThatFailsItsValidatorDropsTheItemButReportsSuccess)
{
    Settings settings;
    testing::internal::CaptureStderr();
    // Has an empty default and no validator, which counts as a failed check. The call still
    // returns true, so the return value does not tell whether the item exists.
    EXPECT_TRUE(settings.addItem(UTXT("name"), 1, UTXT("Name"), UTXT(""), UTXT(""), false, false,
                                 false, nullptr));
    // The default is not an integer. The item is flagged as encrypted, which matters for the
    // message checked below.
    EXPECT_TRUE(settings.addItem(UTXT("secret"), 2, UTXT("Secret"), UTXT("pw!"), UTXT(""), false,
                                 false, true, intValidator(UTXT("0"), UTXT("1"))));
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.find(UTXT("name")), settings.end());
    EXPECT_EQ(settings.find(UTXT("secret")), settings.end());
    EXPECT_EQ(settings.getItemCount(), 4u);
    // The numbers stay taken.
    EXPECT_FALSE(settings.addItem(UTXT("other"), 1, UTXT("Other"), UTXT("x"), UTXT(""), false,
                                  false, false, anyText()));
    // The sequence still lists "name" under 1 although find() no longer knows it. Code that walks
    // the sequence cannot assume that an item exists for each entry.
    EXPECT_EQ(order(settings).front(), (std::pair<int, String>(1, UTXT("name"))));
#ifndef NDEBUG
    // Without NDEBUG the rejection is reported on standard error with the item's name. The
    // rejected value of an encrypted item must not show up in that output.
    EXPECT_NE(output.find("'name'"), std::string::npos) << output;
    EXPECT_NE(output.find("ist nicht optional"), std::string::npos) << output;
    EXPECT_NE(output.find("'secret'"), std::string::npos) << output;
    EXPECT_EQ(output.find("pw!"), std::string::npos) << output;
#else
    EXPECT_EQ(output, "");
#endif
}

TEST(Settings, UnknownNameReadsEmptyAndLeavesAnItemWithoutValidator)
{
    Settings settings;
    // A read with a side effect: the unknown name becomes an item, and the count rises from 4 to
    // 5.
    EXPECT_EQ(settings.getValue(UTXT("unknown")), UTXT(""));
    EXPECT_EQ(settings.getItemCount(), 5u);
    // The item exists by now but has no validator, and setting it fails even though no validation
    // is asked for.
    EXPECT_FALSE(settings.setValue(UTXT("unknown"), UTXT("x"), false));
    EXPECT_FALSE(settings.setValue(UTXT("missing"), UTXT("x"), false));
    EXPECT_FALSE(settings.isEncrypted(UTXT("other")));
    // Of the three calls since the last count just one may add an item.
    EXPECT_EQ(settings.getItemCount(), 6u);
    EXPECT_FALSE(settings.setLabel(UTXT("missing"), UTXT("x")));
    EXPECT_FALSE(settings.setDescription(UTXT("missing"), UTXT("x")));
    // The getters for dependencies answer an unknown name with an empty result instead of an
    // error.
    EXPECT_TRUE(settings.getDependencies(UTXT("missing")).empty());
    EXPECT_EQ(settings.getDependentValues(UTXT("missing")), UTXT(""));
}

TEST(Settings, SetValueValidatesOnlyWhenAsked)
{
    Settings settings;
    ASSERT_TRUE(settings.addItem(UTXT("port"), 1, UTXT("Port"), UTXT("80"), UTXT(""), false, false,
                                 false, intValidator(UTXT("0"), UTXT("20000"))));
    // A rejected value leaves the old one in place, and the reason can be read from the item's own
    // validator.
    EXPECT_FALSE(settings.setValue(UTXT("port"), UTXT("x"), true));
    EXPECT_EQ(settings.getValue(UTXT("port")), UTXT("80"));
    EXPECT_EQ(settings.find(UTXT("port"))->second.m_validator->getErrorMessage(),
              UTXT("Variable:  'x'  kann nicht zu int kovertiert werden!"));
    // Without validation even a text that is no integer is stored, so a stored value need not
    // satisfy its validator.
    EXPECT_TRUE(settings.setValue(UTXT("port"), UTXT("x"), false));
    EXPECT_EQ(settings.getValue(UTXT("port")), UTXT("x"));
    EXPECT_TRUE(settings.setLabel(UTXT("port"), UTXT("Port number")));
    EXPECT_EQ(settings.find(UTXT("port"))->second.m_label, UTXT("Port number"));
}

TEST(Settings, DependenciesResolveToTheValuesShownByTheCurrentValue)
{
    Settings settings;
    // The validator limits the type to three names. Which of the other items matter depends on the
    // one chosen.
    ASSERT_TRUE(settings.addItem(
        UTXT("DBType"), 1, UTXT("Type"), UTXT("ORACLE"), UTXT(""), false, false, false,
        createValidator(Validator::STRING_TYPE, false,
                        {UTXT("ORACLE"), UTXT("PostgreSQL"), UTXT("ODBC")})));
    ASSERT_TRUE(settings.addItem(UTXT("user"), 2, UTXT("User"), UTXT("scott"), UTXT(""), false,
                                 true, false, anyText()));
    ASSERT_TRUE(settings.addItem(UTXT("host"), 3, UTXT("Host"), UTXT("db"), UTXT(""), false, true,
                                 false, anyText()));

    // The map leads from a value of DBType to the names of the items that belong to it.
    EXPECT_TRUE(settings.setDependencies(
        UTXT("DBType"), {{UTXT("ORACLE"), {UTXT("user")}}, {UTXT("ODBC"), {UTXT("user")}}}));
    // A second call replaces the list of a value given again and keeps the others.
    EXPECT_TRUE(
        settings.setDependencies(UTXT("DBType"), {{UTXT("ORACLE"), {UTXT("host"), UTXT("user")}},
                                                  {UTXT("PostgreSQL"), {UTXT("host")}}}));
    // An unknown name is not reported as an error here, unlike in setLabel().
    EXPECT_TRUE(settings.setDependencies(UTXT("missing"), {{UTXT("x"), {UTXT("user")}}}));
    // ODBC comes from the first call, ORACLE was replaced by the second and PostgreSQL was added
    // by it.
    const Settings::DependencyMap expected = {{UTXT("ODBC"), {UTXT("user")}},
                                              {UTXT("ORACLE"), {UTXT("host"), UTXT("user")}},
                                              {UTXT("PostgreSQL"), {UTXT("host")}}};
    EXPECT_EQ(settings.getDependencies(UTXT("DBType")), expected);

    // The current value ORACLE leads to host and user. Their values are joined with # in the order
    // of that list, not by order number: "db" from item 3 comes before "scott" from item 2.
    EXPECT_EQ(settings.getDependentValues(UTXT("DBType")), UTXT("db#scott"));
    ASSERT_TRUE(settings.setValue(UTXT("DBType"), UTXT("PostgreSQL"), true));
    EXPECT_EQ(settings.getDependentValues(UTXT("DBType")), UTXT("db"));
    ASSERT_TRUE(settings.setValue(UTXT("DBType"), UTXT("ODBC"), true));
    EXPECT_EQ(settings.getDependentValues(UTXT("DBType")), UTXT("scott"));
    // "other" is not among the permitted values, so it can be set only without validation. It has
    // no entry in the map, and the result is empty.
    ASSERT_TRUE(settings.setValue(UTXT("DBType"), UTXT("other"), false));
    EXPECT_EQ(settings.getDependentValues(UTXT("DBType")), UTXT(""));
    // "user" depends on another item but controls none itself.
    EXPECT_EQ(settings.getDependentValues(UTXT("user")), UTXT(""));
}

TEST(Settings, CopyValuesToSetsVisibleItemsThatPassTheTargetsValidators)
{
    Settings source;
    source.addItem(UTXT("port"), 1, UTXT("Port"), UTXT("9000"), UTXT(""), false, false, false,
                   intValidator(UTXT("0"), UTXT("20000")));
    // 7 fits the source's range of 0 to 10 but not the target's range of 0 to 5, so the outcome
    // shows whose validator decides.
    source.addItem(UTXT("level"), 2, UTXT("Level"), UTXT("7"), UTXT(""), false, false, false,
                   intValidator(UTXT("0"), UTXT("10")));
    // Changes a hidden item, to show that hidden values are not carried over.
    source.setValue(Settings::FILE_DIRECTORY_LOAD_DATA, UTXT("/data"), true);

    Settings target;
    target.addItem(UTXT("port"), 1, UTXT("Port"), UTXT("80"), UTXT(""), false, false, false,
                   intValidator(UTXT("0"), UTXT("20000")));
    target.addItem(UTXT("level"), 2, UTXT("Level"), UTXT("1"), UTXT(""), false, false, false,
                   intValidator(UTXT("0"), UTXT("5")));
    // Exists in the target alone. The copy goes by the target's names, so it asks the source for
    // this one too.
    target.addItem(UTXT("extra"), 3, UTXT("Extra"), UTXT("e"), UTXT(""), false, false, false,
                   anyText());

    // Returns true even though two of the three visible values are refused by the target. Those
    // items keep their old values.
    EXPECT_TRUE(source.copyValuesTo(target));
    EXPECT_EQ(target.getValue(UTXT("port")), UTXT("9000"));
    EXPECT_EQ(target.getValue(UTXT("level")), UTXT("1")); // 7 is out of the target's range
    EXPECT_EQ(target.getValue(UTXT("extra")), UTXT("e")); // empty from the source: rejected
    EXPECT_EQ(target.getValue(Settings::FILE_DIRECTORY_LOAD_DATA), UTXT("c:\\")); // hidden
    EXPECT_NE(source.find(UTXT("extra")), source.end()); // created empty in the source
}

TEST(Settings, CopiesAndAssignmentsKeepValidatorsIndependent)
{
    // Held by pointer so that the original can be destroyed while its copies are still in use.
    auto original = std::make_unique<Settings>();
    original->addItem(UTXT("port"), 1, UTXT("Port"), UTXT("80"), UTXT(""), false, false, false,
                      intValidator(UTXT("0"), UTXT("100")));
    original->setDependencies(UTXT("port"), {{UTXT("80"), {UTXT("x")}}});

    Settings copy(*original);
    Settings assigned;
    assigned = *original;
    for (Settings* settings : {&copy, &assigned})
    {
        EXPECT_EQ(settings->getItemCount(), 5u);
        EXPECT_EQ(settings->getValue(UTXT("port")), UTXT("80"));
        EXPECT_EQ(settings->getDependencies(UTXT("port")).size(), 1u);
        EXPECT_EQ(order(*settings), order(*original));
        // Equal contents are not enough: a shared validator would let a change in one container
        // affect the others.
        EXPECT_NE(settings->find(UTXT("port"))->second.m_validator.get(),
                  original->find(UTXT("port"))->second.m_validator.get());
    }
    // Widens the range of the original alone, from 100 to 1000. The cast to a reference throws if
    // the validator has another type.
    dynamic_cast<ValidatorInt&>(*original->find(UTXT("port"))->second.m_validator)
        .setRange(UTXT("0"), UTXT("1000"));
    EXPECT_TRUE(original->setValue(UTXT("port"), UTXT("500"), true));
    // From here on the copies must work with their own validators. They still have the range 0 to
    // 100, so 500 is refused and 99 accepted.
    original.reset();
    EXPECT_FALSE(copy.setValue(UTXT("port"), UTXT("500"), true));
    EXPECT_TRUE(copy.setValue(UTXT("port"), UTXT("99"), true));
    EXPECT_FALSE(assigned.setValue(UTXT("port"), UTXT("500"), true));
}

TEST(Settings, AssignmentNotifiesTheTargetsObserversAndCopiesNone)
{
    CountingObserver observer;
    Settings source;
    source.attach(&observer);
    Settings target;
    CountingObserver targetObserver;
    target.attach(&targetObserver);
    // The assignment changes the target, so the target's observer is told. The source's observer
    // neither hears of it nor moves over to the target.
    target = source;
    EXPECT_EQ(targetObserver.m_updates, 1);
    EXPECT_EQ(observer.m_updates, 0);
    // Assigning an object to itself must keep its four items, and it notifies like any other
    // assignment.
    target = target;
    EXPECT_EQ(targetObserver.m_updates, 2);
    EXPECT_EQ(target.getItemCount(), 4u);
    Settings copy(source);
    // If the copy constructor had taken over the observers, this call would raise the source
    // observer's count.
    copy.notify(UpdateParameters());
    EXPECT_EQ(observer.m_updates, 0);
    source.detach(&observer);
    // This observer is declared after the target and so is destroyed before it; detaching keeps
    // the target from holding a dangling pointer.
    target.detach(&targetObserver);
}

TEST(Settings, ClearRemovesEverythingWithoutNotifying)
{
    CountingObserver observer;
    Settings settings;
    settings.attach(&observer);
    // Removes the four hidden items as well, so a cleared container is emptier than a new one.
    settings.clear();
    EXPECT_EQ(settings.getItemCount(), 0u);
    EXPECT_EQ(settings.beginOrder(), settings.endOrder());
    EXPECT_EQ(observer.m_updates, 0);
    settings.detach(&observer);
}

TEST(Settings, AddDependentSettingsMergesItemsUnderTheControllingValue)
{
    Settings format;
    // The numbers 20, 10 and 30 are not in the order of the calls, which shows that the merge
    // follows the numbers. With the offset of 100 used below they become 120, 110 and 130.
    format.addItem(UTXT("MIN_VALUE"), 20, UTXT("Min"), UTXT("0"), UTXT("lower"), false, false,
                   false, intValidator(UTXT("0"), UTXT("255")));
    format.addItem(UTXT("MAX_VALUE"), 10, UTXT("Max"), UTXT("255"), UTXT(""), true, false, true,
                   intValidator(UTXT("0"), UTXT("255")));
    format.addItem(UTXT("SUB"), 30, UTXT("Sub"), UTXT("s"), UTXT(""), false, true, false,
                   anyText());
    format.setValue(UTXT("MIN_VALUE"), UTXT("5"), true);
    format.setDependencies(UTXT("MIN_VALUE"), {{UTXT("5"), {UTXT("SUB")}}});
    // Belongs to an item that both containers have, to show that its dependencies are merged too.
    format.setDependencies(Settings::FILE_FILTER_SETTINGS, {{UTXT("a"), {UTXT("b")}}});
    format.getValue(UTXT("implicit")); // no validator, no order number: not merged

    auto owner = std::make_unique<Settings>();
    owner->addItem(UTXT("modifier"), 1, UTXT("Modifier"), UTXT("LINEAR_LUT"), UTXT(""), false,
                   false, false, anyText());
    // Occupies the number that MIN_VALUE would get, 20 + 100.
    owner->addItem(UTXT("taken"), 120, UTXT("Taken"), UTXT("t"), UTXT(""), false, false, false,
                   anyText());
    // Returns true although MIN_VALUE cannot be added.
    EXPECT_TRUE(owner->addDependentSettings(format, UTXT("modifier"), UTXT("LINEAR_LUT"), 100));

    const std::vector<std::pair<int, String>> expectedOrder = {
        {1, UTXT("modifier")},
        {110, UTXT("MAX_VALUE")},
        {120, UTXT("taken")},
        {130, UTXT("SUB")},
        {1000, UTXT("fileFilter_Settings")},
        {1001, UTXT("fileFilter_LoadData")},
        {1002, UTXT("fileDirectory_Settings")},
        {1003, UTXT("fileDirectory_LoadData")}};
    // The four hidden items stay at 1000 to 1003; those of the other container do not appear a
    // second time at 1100 and up.
    EXPECT_EQ(order(*owner), expectedOrder);
    EXPECT_EQ(owner->find(UTXT("MIN_VALUE")), owner->end()); // its shifted number was taken
    EXPECT_EQ(owner->find(UTXT("implicit")), owner->end());

    const Settings::Item& max = owner->find(UTXT("MAX_VALUE"))->second;
    // Value and flags are taken over from the other container except for the dependent flag: it
    // was false there and becomes true, since the item now hangs on "modifier".
    EXPECT_EQ(max.m_value, UTXT("255"));
    EXPECT_TRUE(max.m_hidden);
    EXPECT_TRUE(max.m_dependent);
    EXPECT_TRUE(max.m_encrypted);
    EXPECT_TRUE(owner->find(UTXT("SUB"))->second.m_dependent);
    EXPECT_EQ(owner->getDependencies(Settings::FILE_FILTER_SETTINGS).size(), 1u);

    // Only the other's items that are not dependent themselves, in the other's order.
    const Settings::DependencyMap expected = {
        {UTXT("LINEAR_LUT"), {UTXT("MAX_VALUE"), UTXT("MIN_VALUE")}}};
    // MAX_VALUE comes first because of its number 10. MIN_VALUE is listed although its item could
    // not be added, so a name in this map need not have an item. SUB is left out because it was
    // already dependent.
    EXPECT_EQ(owner->getDependencies(UTXT("modifier")), expected);

    // The merged validators are the owner's own.
    format.clear();
    // The other container is empty now, yet the limit of 255 still holds.
    EXPECT_FALSE(owner->setValue(UTXT("MAX_VALUE"), UTXT("256"), true));
    EXPECT_TRUE(owner->setValue(UTXT("MAX_VALUE"), UTXT("254"), true));
    // A copy of the merged container must survive its owner in the same way, so the check is
    // repeated after the owner is destroyed.
    Settings copy(*owner);
    owner.reset();
    EXPECT_FALSE(copy.setValue(UTXT("MAX_VALUE"), UTXT("256"), true));
}

TEST(Settings, AddDependentSettingsWithoutOwnItemsChangesNoDependency)
{
    Settings other;
    Settings owner;
    owner.addItem(UTXT("modifier"), 1, UTXT("Modifier"), UTXT("NO_MODIFIER"), UTXT(""), false,
                  false, false, anyText());
    // The other container has nothing but its four hidden items. The call succeeds but must not
    // leave an empty entry for NO_MODIFIER behind.
    EXPECT_TRUE(owner.addDependentSettings(other, UTXT("modifier"), UTXT("NO_MODIFIER"), 100));
    EXPECT_TRUE(owner.getDependencies(UTXT("modifier")).empty());
    // Four hidden items plus "modifier"; the merge added none.
    EXPECT_EQ(owner.getItemCount(), 5u);
}
