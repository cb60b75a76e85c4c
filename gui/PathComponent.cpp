/*
 * Shows a path setting read-only and lets the user replace it through a file or folder chooser.
 * The item's validator steers the whole exchange: the button's text, the kind of chooser, the part
 * of the path on display and whether a choice is accepted. A choice runs from pb_released through
 * showPath, and only an accepted one goes on to writeValue, so display and setting change
 * together.
 */
#include "PathComponent.h"

#include "DataSourceChooser.h"
#include "QtTextHelpers.h"
#include "utilities/ValidatorPath.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace GUI
{
namespace
{
// Null for an item without a validator as well as for one whose validator is of another kind,
// since dynamic_cast passes null through. Callers then treat the item as a plain file.
const UTILITIES::ValidatorPath* pathValidator(const UTILITIES::Settings::Item* item)
{
    return dynamic_cast<const UTILITIES::ValidatorPath*>(item->m_validator.get());
}
} // namespace

PathComponent::PathComponent(UTILITIES::Settings* settings, const UTILITIES::String& itemName,
                             UTILITIES::Settings::Item* item)
    : GuiComponent(settings, itemName, item), m_lineEdit(new QLineEdit()), m_button(nullptr)
{
    // The user cannot type here, so a new path comes in through the chooser and its validation.
    m_lineEdit->setReadOnly(true);
    m_lineEdit->setFixedSize(150, 22);
    showPath(item->m_value);
    const UTILITIES::ValidatorPath* validator = pathValidator(item);
    m_button = new QPushButton(validator && validator->isDirectory()
                                   ? toTranslatedQString("Select Directory")
                                   : toTranslatedQString("Select File"));
    m_button->setFixedSize(100, 22);
    m_button->setToolTip(description());
    connect(m_button, &QPushButton::released, this, &PathComponent::pb_released);
    addWidget(m_lineEdit, 1);
    addWidget(m_button, 2);
    addHorizontalSpacer(3);
}

bool PathComponent::showPath(const UTILITIES::String& path)
{
    // The validator remembers the path it tested: the next chooser starts there.
    if (!m_item->m_validator || !m_item->m_validator->validate(path))
        return false;
    const UTILITIES::ValidatorPath* validator = pathValidator(m_item);
    if (validator)
        m_lineEdit->setText(toQString(validator->isDirectory()
                                          ? validator->getFileName().getDirectory()
                                          : validator->getFileName().getFileName()));
    else
        m_lineEdit->setText(toQString(path));
    m_lineEdit->setToolTip(toQString(path));
    return true;
}

void PathComponent::pb_released()
{
    // Without a validator showPath refuses every path, so no chooser is opened for a choice that
    // could not be kept.
    if (!m_item->m_validator)
        return;
    const UTILITIES::ValidatorPath* validator = pathValidator(m_item);
    FileDialogProvider& dialogs = getFileDialogProvider();
    QString chosen;
    if (validator && validator->isDirectory())
        chosen = dialogs.existingDirectory(QString(),
                                           toQString(validator->getFileName().getDirectory()));
    else
    {
        const QString filter =
            toTranslatedQString(m_settings->getValue(UTILITIES::Settings::FILE_FILTER_SETTINGS));
        const QString start = validator ? toQString(validator->getFileName().getFullPath())
                                        : toQString(m_item->m_value);
        // An existing file is picked with the open dialog. Otherwise the save dialog is used,
        // because it also takes the name of a file that does not exist yet.
        if (validator && validator->mustExist())
            chosen = dialogs.openFileName(QString(), start, filter);
        else
            chosen = dialogs.saveFileName(QString(), start, filter);
    }
    // An empty result means the user cancelled; display and value stay as they are.
    if (chosen.isEmpty())
        return;
    const UTILITIES::String path = toWString(chosen);
    if (!showPath(path))
    {
        // Neither the display nor the value changes; the user learns why.
        QMessageBox::warning(this, toTranslatedQString("Settings"),
                             toQString(m_item->m_validator->getErrorMessage()));
        return;
    }
    writeValue(path);
}
} // namespace GUI
