/*
 * Edits a copy of a settings object and assigns it back to its source on Save, so cancelling needs
 * no undo. One constructor serves the program settings with their general, importer and exporter
 * pages, the other a single element. Each sets only its own pair of copy and source, and
 * pB_Save_released tells the variants apart by the source that is set. Both constructors run
 * buildForm first and then work on the general page it leaves at index 0.
 */
#include "SettingsDlg.h"

#include "QtTextHelpers.h"
#include "SettingsElementGroup.h"
#include "SettingsTab.h"
#include "core/ProjectSettings.h"
#include "utilities/Settings.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>

namespace GUI
{
// The settings are copied here, but the pointer is kept as the target of Save. It must not be null
// and has to stay valid as long as the dialog can save.
SettingsDlg::SettingsDlg(QWidget* parent, ORVANE::ProjectSettings* settings)
    : QDialog(parent), m_programCopy(std::make_unique<ORVANE::ProjectSettings>(*settings)),
      m_programSource(settings)
{
    buildForm();
    setTexts();
    tabSettings->setTabText(0, toTranslatedQString("General"));
    // The general page appears only if it has something visible to show. Without it the importer
    // page, appended below, becomes the first one. removeTab takes a page out but does not delete
    // it.
    if (m_programCopy->getVisibleItemCount() > 0)
        generalLayout->addWidget(new SettingsElementGroup(
            this, toWString(toTranslatedQString("General")), m_programCopy.get()));
    else
        tabSettings->removeTab(0);
    tabSettings->addTab(new SettingsTab(this, m_programCopy.get(),
                                        ORVANE::ProjectSettings::IMPORT_SETTINGS, UTXT("Importer")),
                        QStringLiteral("Importer"));
    tabSettings->addTab(new SettingsTab(this, m_programCopy.get(),
                                        ORVANE::ProjectSettings::EXPORT_SETTINGS, UTXT("Exporter")),
                        QStringLiteral("Exporter"));
}

// Here Save only assigns to the source in memory and writes no file; making the change permanent
// is up to the caller.
SettingsDlg::SettingsDlg(QWidget* parent, UTILITIES::Settings* settings,
                         const UTILITIES::String& displayName)
    : QDialog(parent), m_elementCopy(std::make_unique<UTILITIES::Settings>(*settings)),
      m_elementSource(settings)
{
    buildForm();
    setTexts();
    // An element without items leaves the dialog with no page at all, just the two buttons.
    if (m_elementCopy->getItemCount() > 0)
    {
        generalLayout->addWidget(new SettingsElementGroup(this, displayName, m_elementCopy.get()));
        tabSettings->setTabText(0, toQString(displayName));
    }
    else
        tabSettings->removeTab(0);
}

// The components never touch their settings while they are destroyed, so the copies may go
// before the dialog's children.
SettingsDlg::~SettingsDlg() = default;

void SettingsDlg::pB_Save_released()
{
    // The whole object is assigned, so changes made to the source while the dialog was open are
    // overwritten by the copy.
    if (m_programSource)
    {
        *m_programSource = *m_programCopy;
        // The settings stay committed in memory; the old file stays whole when writing fails.
        if (!m_programSource->save())
            QMessageBox::warning(this, toTranslatedQString("Settings"),
                                 toQString(m_programSource->getErrorMessage()));
    }
    else if (m_elementSource)
        *m_elementSource = *m_elementCopy;
    // Reached after a failed write too, once the user has dismissed the warning.
    close();
}

// The edits sit in the copy, so closing without assigning it discards them.
void SettingsDlg::pB_Cancel_released() { close(); }

void SettingsDlg::setTexts()
{
    pB_Save->setText(toTranslatedQString("Save"));
    pB_Cancel->setText(toTranslatedQString("Cancel"));
    setWindowTitle(toTranslatedQString("Settings"));
}

// Creates the widgets that setTexts and the constructors go on to use, so it has to come first in
// both variants.
void SettingsDlg::buildForm()
{
    setObjectName(QStringLiteral("SettingsDlgClass"));
    resize(470, 459);
    verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(6);
    verticalLayout_2->setContentsMargins(11, 11, 11, 11);
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);

    tabSettings = new QTabWidget(this);
    tabSettings->setObjectName(QStringLiteral("tabSettings"));
    tabGeneral = new QWidget();
    tabGeneral->setObjectName(QStringLiteral("tabGeneral"));
    verticalLayout_4 = new QVBoxLayout(tabGeneral);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    verticalLayout_4->setSpacing(6);
    verticalLayout_4->setContentsMargins(11, 11, 11, 11);
    // The constructors put their SettingsElementGroup into this inner layout.
    generalLayout = new QVBoxLayout();
    generalLayout->setObjectName(QStringLiteral("generalLayout"));
    generalLayout->setSpacing(6);
    verticalLayout_4->addLayout(generalLayout);
    // Added first because the constructors address the general page as index 0, to name it or to
    // remove it.
    tabSettings->addTab(tabGeneral, QString());
    tab_4 = new QWidget();
    tab_4->setObjectName(QStringLiteral("tab_4"));
    tabSettings->addTab(tab_4, QString());
    verticalLayout->addWidget(tabSettings);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(6);
    // Together with the spacer behind the buttons this keeps them centred at any width.
    horizontalLayout_2->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pB_Save = new QPushButton(this);
    pB_Save->setObjectName(QStringLiteral("pB_Save"));
    horizontalLayout_2->addWidget(pB_Save);
    pB_Cancel = new QPushButton(this);
    pB_Cancel->setObjectName(QStringLiteral("pB_Cancel"));
    horizontalLayout_2->addWidget(pB_Cancel);
    horizontalLayout_2->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout_2);
    verticalLayout_2->addLayout(verticalLayout);
    tabSettings->setCurrentIndex(0);

    connect(pB_Save, &QPushButton::released, this, &SettingsDlg::pB_Save_released);
    connect(pB_Cancel, &QPushButton::released, this, &SettingsDlg::pB_Cancel_released);
    // Both variants drop the form's second page at once.
    tabSettings->removeTab(1);
}
} // namespace GUI
