/*
 * Edits named selections of importers and exporters in a working map and transfers them to the
 * configuration store on Save. The combo box and m_workingMap hold the same names: the current
 * entry decides which selection the controls show, and their signals write straight back into that
 * map entry. Only pB_Save_released changes the store, so closing without it drops the edits. A
 * change of the combo box reads the map at once, so the map has to be updated before the box, both
 * when adding and when deleting.
 */
#include "SettingsConfigurationDlg.h"

#include "ItemSelector.h"
#include "QtTextHelpers.h"
#include "core/Exporter.h"
#include "core/Importer.h"
#include "core/ProjectSettings.h"
#include "core/ProjectSettingsConfiguration.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace GUI
{
using ORVANE::ConfigurationSelection;
using UTILITIES::String;

namespace
{
// The button has no text until translateForm sets it.
QPushButton* button(QWidget* parent, const char* name)
{
    auto* widget = new QPushButton(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Hands the new selector back through the reference. The layout makes it a child of the box, which
// therefore deletes it; the caller must not.
QGroupBox* selectorBox(QWidget* parent, const char* name, const char* title,
                       ItemSelector*& selector)
{
    auto* box = new QGroupBox(QString::fromLatin1(title), parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(box);
    selector = new ItemSelector();
    layout->addWidget(selector);
    return box;
}

// Asks for the name of a new configuration, starting with name. False when the user cancels.
bool askConfigurationName(QWidget* parent, QString& name)
{
    // The prompt lives on the stack and takes its child widgets with it, so the text has to be
    // read before the function returns.
    QDialog prompt(parent);
    prompt.setObjectName(QStringLiteral("ConfigurationNamePrompt"));
    auto* layout = new QGridLayout(&prompt);
    layout->addWidget(new QLabel(toTranslatedQString("Enter name of new configuration:"), &prompt),
                      0, 0, 1, 2);
    auto* edit = new QLineEdit(name, &prompt);
    edit->setObjectName(QStringLiteral("lE_Name"));
    edit->setMinimumWidth(100);
    layout->addWidget(edit, 1, 0);
    auto* save = new QPushButton(toTranslatedQString("Save"), &prompt);
    save->setObjectName(QStringLiteral("pB_SaveName"));
    // Pressing Return in the name field now saves.
    save->setDefault(true);
    layout->addWidget(save, 1, 1);
    auto* cancel = new QPushButton(toTranslatedQString("Cancel"), &prompt);
    cancel->setObjectName(QStringLiteral("pB_CancelName"));
    layout->addWidget(cancel, 1, 2);
    QObject::connect(save, &QPushButton::released, &prompt, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::released, &prompt, &QDialog::reject);
    // Escape and the close box reject the prompt as well.
    const bool accepted = prompt.exec() == QDialog::Accepted;
    // Written back after a cancel too; the caller ignores the name in that case.
    name = edit->text();
    return accepted;
}

// Builds the map from key to display name that ItemSelector expects. It serves both the lists of
// available types and the chosen keys of a selection, and the function pointer decides whether
// importer or exporter names are looked up.
template <typename Keys>
ItemSelector::ItemMap displayNames(const Keys& keys, String (*displayName)(const String&))
{
    ItemSelector::ItemMap names;
    for (const String& key : keys)
        names[key] = displayName(key);
    return names;
}
} // namespace

// The order matters: the widgets must exist before they get texts, entries and connections. The
// combo box is filled before the dialog's slots are connected, so the first configuration is shown
// by the explicit call at the end and not by a signal.
SettingsConfigurationDlg::SettingsConfigurationDlg(
    ORVANE::ProjectSettingsConfiguration* configurations, ORVANE::ProjectSettings* settings,
    QWidget* parent)
    : QDialog(parent), m_configurations(configurations), m_settings(settings)
{
    buildForm();
    translateForm();

    {
        const QSignalBlocker blocker(cB_Configurations);
        for (const String& name : m_configurations->getConfigurationNames())
            addConfigurationEntry(name);
    }

    connect(pB_AddConfiguration, &QPushButton::released, this,
            &SettingsConfigurationDlg::pB_AddConfiguration_released);
    connect(pB_DeleteConfiguration, &QPushButton::released, this,
            &SettingsConfigurationDlg::pB_DeleteConfiguration_released);
    connect(pB_Save, &QPushButton::released, this, &SettingsConfigurationDlg::pB_Save_released);
    connect(pB_SaveClose, &QPushButton::released, this,
            &SettingsConfigurationDlg::pB_SaveClose_released);
    // Nothing has to be undone, because unsaved edits exist only in m_workingMap.
    connect(pB_Cancel, &QPushButton::released, this, &QWidget::close);
    connect(cB_IncludeGeneral, &QCheckBox::stateChanged, this,
            &SettingsConfigurationDlg::cB_IncludeGeneral_stateChanged);
    connect(cB_Configurations, &QComboBox::currentIndexChanged, this,
            &SettingsConfigurationDlg::cB_Configurations_currentIndexChanged);
    connect(m_importerSelector, &ItemSelector::selectionAdded, this,
            &SettingsConfigurationDlg::importerSelector_selectionAdded);
    connect(m_importerSelector, &ItemSelector::selectionRemoved, this,
            &SettingsConfigurationDlg::importerSelector_selectionRemoved);
    connect(m_exporterSelector, &ItemSelector::selectionAdded, this,
            &SettingsConfigurationDlg::exporterSelector_selectionAdded);
    connect(m_exporterSelector, &ItemSelector::selectionRemoved, this,
            &SettingsConfigurationDlg::exporterSelector_selectionRemoved);

    // Filling the box made entry 0 current without reaching the slot. With an empty store the
    // index is -1, which disables the editing controls.
    cB_Configurations_currentIndexChanged(cB_Configurations->count() > 0 ? 0 : -1);
}

// Creates the widgets and nests their layouts: the row with the combo box on top, the group box
// with the check box and both selectors below it, the closing buttons at the bottom. Other methods
// use the widget members without a null check, so this must run first. Apart from the two selector
// titles, the visible texts are left to translateForm.
void SettingsConfigurationDlg::buildForm()
{
    setObjectName(QStringLiteral("SettingsConfigurationDlg"));
    resize(564, 477);
    auto* gridLayout_2 = new QGridLayout(this);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(6);
    gridLayout_2->setContentsMargins(11, 11, 11, 11);
    auto* verticalLayout_3 = new QVBoxLayout();
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(6);

    auto* horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(6);
    lB_Configurations = new QLabel(this);
    lB_Configurations->setObjectName(QStringLiteral("lB_Configurations"));
    horizontalLayout_2->addWidget(lB_Configurations);
    cB_Configurations = new QComboBox(this);
    cB_Configurations->setObjectName(QStringLiteral("cB_Configurations"));
    cB_Configurations->setMinimumWidth(200);
    horizontalLayout_2->addWidget(cB_Configurations);
    pB_AddConfiguration = button(this, "pB_AddConfiguration");
    horizontalLayout_2->addWidget(pB_AddConfiguration);
    pB_DeleteConfiguration = button(this, "pB_DeleteConfiguration");
    horizontalLayout_2->addWidget(pB_DeleteConfiguration);
    verticalLayout_3->addLayout(horizontalLayout_2);

    gB_Configuration = new QGroupBox(this);
    gB_Configuration->setObjectName(QStringLiteral("gB_Configuration"));
    auto* verticalLayout_2 = new QVBoxLayout(gB_Configuration);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(6);
    verticalLayout_2->setContentsMargins(11, 11, 11, 11);
    auto* verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    lB_IncludeGeneral = new QLabel(gB_Configuration);
    lB_IncludeGeneral->setObjectName(QStringLiteral("lB_IncludeGeneral"));
    horizontalLayout->addWidget(lB_IncludeGeneral);
    cB_IncludeGeneral = new QCheckBox(gB_Configuration);
    cB_IncludeGeneral->setObjectName(QStringLiteral("cB_IncludeGeneral"));
    horizontalLayout->addWidget(cB_IncludeGeneral);
    verticalLayout->addLayout(horizontalLayout);
    // The call also sets m_importerSelector, as the one for the exporters sets its counterpart;
    // the constructor connects to both afterwards.
    gB_Importers = selectorBox(gB_Configuration, "gB_Importers", "Importer", m_importerSelector);
    verticalLayout->addWidget(gB_Importers);
    gB_Exporter = selectorBox(gB_Configuration, "gB_Exporter", "Exporter", m_exporterSelector);
    verticalLayout->addWidget(gB_Exporter);
    verticalLayout_2->addLayout(verticalLayout);
    verticalLayout_3->addWidget(gB_Configuration);

    auto* horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(6);
    // This spacer and its twin behind the buttons expand equally and keep the three buttons
    // centred.
    horizontalLayout_3->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pB_Save = button(this, "pB_Save");
    horizontalLayout_3->addWidget(pB_Save);
    pB_SaveClose = button(this, "pB_SaveClose");
    horizontalLayout_3->addWidget(pB_SaveClose);
    pB_Cancel = button(this, "pB_Cancel");
    horizontalLayout_3->addWidget(pB_Cancel);
    horizontalLayout_3->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_3->addLayout(horizontalLayout_3);

    gridLayout_2->addLayout(verticalLayout_3, 0, 0);
}

// Needs the widgets from buildForm. The titles "Importer" and "Exporter" are not among these
// texts; selectorBox sets them untranslated.
void SettingsConfigurationDlg::translateForm()
{
    lB_Configurations->setText(toTranslatedQString("Available Configurations"));
    lB_IncludeGeneral->setText(toTranslatedQString("Include general settings"));
    pB_AddConfiguration->setText(toTranslatedQString("Add"));
    pB_DeleteConfiguration->setText(toTranslatedQString("Delete"));
    pB_Save->setText(toTranslatedQString("Save"));
    pB_SaveClose->setText(toTranslatedQString("Save + Close"));
    pB_Cancel->setText(toTranslatedQString("Cancel"));
    gB_Configuration->setTitle(toTranslatedQString("Configuration"));
    setWindowTitle(toTranslatedQString("Settings Configuration"));
}

// The name must be new to the dialog. A repeated one would replace its edited selection in the map
// and give the box a second entry; the Add button checks for this beforehand.
void SettingsConfigurationDlg::addConfigurationEntry(const String& name)
{
    // Into the map first: adding the first entry makes it current, and the selectors show it.
    m_workingMap[name] = m_configurations->getConfigurationSelection(name);
    cB_Configurations->addItem(toQString(name));
}

String SettingsConfigurationDlg::currentConfigurationName() const
{
    return toWString(cB_Configurations->currentText());
}

// The pointer leads into m_workingMap, so writing through it is the edit itself. Adding other
// configurations leaves it valid, as std::map does not move its elements; deleting this one does
// not.
ConfigurationSelection* SettingsConfigurationDlg::currentSelection()
{
    if (cB_Configurations->currentIndex() < 0)
        return nullptr;
    const auto found = m_workingMap.find(currentConfigurationName());
    return found == m_workingMap.end() ? nullptr : &found->second;
}

// Loads the controls from the working map. Qt reports index -1 when the last entry is removed; the
// controls are then disabled and keep their contents.
void SettingsConfigurationDlg::cB_Configurations_currentIndexChanged(int index)
{
    const bool current = index >= 0 && index < cB_Configurations->count();
    for (QWidget* widget :
         std::initializer_list<QWidget*>{cB_IncludeGeneral, gB_Importers, gB_Exporter})
        widget->setEnabled(current);
    if (!current)
        return;
    // The entry is expected to exist, which holds because the map is changed before the box. For
    // an unknown name operator[] would add an empty selection, and Save would then store it.
    const ConfigurationSelection& selection =
        m_workingMap[toWString(cB_Configurations->itemText(index))];
    // The first map holds every available type, the second those the configuration has chosen.
    m_importerSelector->setItems(
        displayNames(ORVANE::getImporterTypeKeys(), &ORVANE::getImporterDisplayName),
        displayNames(selection.importers, &ORVANE::getImporterDisplayName));
    m_exporterSelector->setItems(
        displayNames(ORVANE::getExporterTypeKeys(), &ORVANE::getExporterDisplayName),
        displayNames(selection.exporters, &ORVANE::getExporterDisplayName));
    // Without the blocker, loading another configuration would arrive in
    // cB_IncludeGeneral_stateChanged like a click of the user.
    const QSignalBlocker blocker(cB_IncludeGeneral);
    cB_IncludeGeneral->setChecked(selection.includeGlobalSettings);
}

// Asks until the name is usable or the user cancels. Since name is passed by reference, a refused
// text is offered again: with "Daily" present, entering "Daily" reopens the prompt with that text,
// and changing it to "Daily 2" ends the loop.
void SettingsConfigurationDlg::pB_AddConfiguration_released()
{
    QString name;
    for (;;)
    {
        if (!askConfigurationName(this, name))
            return;
        if (!name.isEmpty() && m_workingMap.find(toWString(name)) == m_workingMap.end())
            break;
    }
    addConfigurationEntry(toWString(name));
    // Switches to the new entry, whose slot then loads the selectors. If the box was empty before,
    // addItem has already made the entry current and this call changes nothing.
    cB_Configurations->setCurrentIndex(cB_Configurations->count() - 1);
}

// Takes the configuration out of the dialog only; the store loses it at the next Save.
void SettingsConfigurationDlg::pB_DeleteConfiguration_released()
{
    // Copied before the removal, after which the current text belongs to another entry.
    const String name = currentConfigurationName();
    // Erasing comes before removeItem, because removing the current entry makes Qt select a
    // neighbour and run the index slot, which reads the map.
    if (cB_Configurations->currentIndex() < 0 || m_workingMap.erase(name) == 0)
        return;
    // The whole text must match, so deleting "Test" does not hit an earlier "Test 2".
    cB_Configurations->removeItem(cB_Configurations->findText(toQString(name), Qt::MatchExactly));
}

// Loading a configuration blocks this signal, so the flag is not written back while it is merely
// being displayed.
void SettingsConfigurationDlg::cB_IncludeGeneral_stateChanged(int state)
{
    if (ConfigurationSelection* selection = currentSelection())
        selection->includeGlobalSettings = state == Qt::Checked;
}

// Changes the current configuration's map entry directly; without a current one the signal has no
// effect. The three slots below follow the same pattern.
void SettingsConfigurationDlg::importerSelector_selectionAdded(String key)
{
    if (ConfigurationSelection* selection = currentSelection())
        selection->importers.insert(key);
}

void SettingsConfigurationDlg::importerSelector_selectionRemoved(String key)
{
    if (ConfigurationSelection* selection = currentSelection())
        selection->importers.erase(key);
}

void SettingsConfigurationDlg::exporterSelector_selectionAdded(String key)
{
    if (ConfigurationSelection* selection = currentSelection())
        selection->exporters.insert(key);
}

void SettingsConfigurationDlg::exporterSelector_selectionRemoved(String key)
{
    if (ConfigurationSelection* selection = currentSelection())
        selection->exporters.erase(key);
}

// Builds settings from the chosen importer and exporter keys, fills them from the program settings
// and hands them to the store under the name. The values are read from m_settings at this moment,
// so a snapshot reflects the state at saving and not the one when the selection was made.
void SettingsConfigurationDlg::storeSnapshot(const String& name,
                                             const ConfigurationSelection& selection)
{
    ORVANE::ProjectSettings snapshot(
        UTILITIES::StringList(selection.importers.begin(), selection.importers.end()),
        UTILITIES::StringList(selection.exporters.begin(), selection.exporters.end()));
    snapshot.applySettings(*m_settings, selection.includeGlobalSettings);
    m_configurations->addConfiguration(name, snapshot, selection.includeGlobalSettings);
}

void SettingsConfigurationDlg::pB_Save_released()
{
    // Snapshots of the program settings for the current configuration and for every one added
    // here that the store does not hold yet (it would be lost otherwise). Other stored
    // configurations keep their content: their changed selections are not saved. The store is
    // pruned to the dialog's list and written even when no configuration is left.
    const String current = currentConfigurationName();
    // A copy taken before the first snapshot is stored: it tells new names from old ones and stays
    // unchanged while configurations are added and removed below.
    const UTILITIES::StringList stored = m_configurations->getConfigurationNames();
    // Suppose the store holds A, B and E, and the user has deleted B, added C and D and made A
    // current. A, C and D get fresh snapshots, E stays as stored, and the next loop removes B.
    for (const auto& [name, selection] : m_workingMap)
        if ((cB_Configurations->currentIndex() >= 0 && name == current) ||
            std::find(stored.begin(), stored.end(), name) == stored.end())
            storeSnapshot(name, selection);
    for (const String& name : stored)
        if (m_workingMap.find(name) == m_workingMap.end())
            m_configurations->removeConfiguration(name);
    // When writing fails, the changes above remain in the store object in memory, and the user
    // sees its error message.
    if (!m_configurations->save())
        QMessageBox::warning(this, toTranslatedQString("Settings Configuration"),
                             toQString(m_configurations->getErrorMessage()));
}

// Closes after a failed write as well; the warning is modal, so the user has dismissed it by then.
void SettingsConfigurationDlg::pB_SaveClose_released()
{
    pB_Save_released();
    close();
}
} // namespace GUI
