#pragma once

#include <QString>

// What the file dialogs are given, in the form Qt's dialogs understand. Filters and folders come
// from settings, which may still hold the forms of the Windows program.
namespace GUI
{
// "XML Files (*.xml)|*.xml|All files (*.*)|*.*" (description and patterns alternating, patterns
// separated by ";") becomes "XML Files (*.xml);;All files (*)"; a filter in Qt's form keeps its
// entries. "*.*" becomes "*": on this system a file name need not contain a dot.
QString toQtFileFilter(const QString& filter);
// A Windows path (a drive letter such as the default "c:\\", or a network share) stands for the
// user's home folder; any other start is kept.
QString toDialogStart(const QString& start);
} // namespace GUI
