#pragma once

#include "utilities/String.h"

#include <QDialog>
#include <QGraphicsScene>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGraphicsView;
class QLabel;
class QPushButton;

namespace ORVANE
{
class DataStorage;
class Exporter;
class Importer;
class ProjectSettings;
} // namespace ORVANE

namespace GUI
{
class ExporterMappingLabel;
class ImporterMappingLabel;
class MappingConnection;

// Edits an exporter-mapping file: the user drags the columns of an importer onto the elements of
// an exporter; Save writes the file through the exporter's mapping writer after the exporter has
// checked it, and "Apply Mapping" makes it the exporter's mapping in the program settings. The
// dialog works on importer, exporter and data storage of its own.
class ExporterMappingDlg : public QDialog
{
    Q_OBJECT

public:
    // Export element name to importer element name, one entry per connection.
    using Mapping = std::multimap<QString, QString>;

    // The settings are not owned; they give the elements' settings and take "Apply Mapping".
    ExporterMappingDlg(ORVANE::ProjectSettings* settings, QWidget* parent = nullptr);
    ~ExporterMappingDlg() override;

    // Sets up importer and exporter of these type keys (empty: the first of each choice) and
    // shows their elements with the connections of the exporter's configured mapping.
    void showMapping(UTILITIES::String importerKey, UTILITIES::String exporterKey);
    void retranslate();
    // Connects the labels when the rules allow it; with messages a refusal is explained in a
    // warning box.
    void connectLabels(ImporterMappingLabel* importerLabel, ExporterMappingLabel* exporterLabel,
                       bool showMessages);

    const Mapping& getMapping() const { return m_mapping; }
    const std::vector<MappingConnection*>& getConnections() const { return m_connections; }
    const std::vector<ImporterMappingLabel*>& getImporterLabels() const { return m_importerLabels; }
    const std::vector<ExporterMappingLabel*>& getExporterLabels() const { return m_exporterLabels; }
    QGraphicsScene& getScene() { return m_scene; }

public slots:
    void cB_Importer_currentIndexChanged(const QString& text);
    void cB_Exporter_currentIndexChanged(const QString& text);
    void pB_Load_released();
    void pB_Save_released();
    void pB_Cancel_released();
    void removeConnections();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;

private:
    void buildForm();
    void showImporterElements();
    void showExporterElements();
    int exporterColumnX() const;
    void layoutExporterColumn();
    void addConnection(ImporterMappingLabel* importerLabel, ExporterMappingLabel* exporterLabel);
    void removeConnection(MappingConnection* connection);
    void removeImporterLabels();
    void removeExporterLabels();
    void removeAllLabels();
    // Replaces the connections by those of the mapping; the entries that could not be shown are
    // returned as "'column' -> 'element'".
    QStringList createConnections(const std::multimap<UTILITIES::String, UTILITIES::String>& map);
    void loadConfiguredMapping();
    void growSceneHeight(std::size_t labels, int rowHeight);

    QLabel* lB_Importer = nullptr;
    QLabel* lB_Exporter = nullptr;
    QComboBox* cB_Importer = nullptr;
    QComboBox* cB_Exporter = nullptr;
    QLabel* lB_avImporter = nullptr;
    QLabel* lB_avExporter = nullptr;
    QPushButton* pB_Load = nullptr;
    QGraphicsView* gV_Elements = nullptr;
    QCheckBox* cB_SaveInExporter = nullptr;
    QLabel* lB_Hint = nullptr;
    QPushButton* pB_Save = nullptr;
    QPushButton* pB_Cancel = nullptr;

    ORVANE::ProjectSettings* m_settings;
    std::unique_ptr<ORVANE::Exporter> m_exporter;
    std::unique_ptr<ORVANE::Importer> m_importer;
    std::unique_ptr<ORVANE::DataStorage> m_dataStorage;
    QGraphicsScene m_scene;
    std::vector<ImporterMappingLabel*> m_importerLabels;
    std::vector<ExporterMappingLabel*> m_exporterLabels;
    std::vector<MappingConnection*> m_connections;
    UTILITIES::String m_defaultImporterKey;
    UTILITIES::String m_defaultExporterKey;
    Mapping m_mapping;
    // Owned by its proxy in the scene.
    QPushButton* m_deleteButton = nullptr;
    int m_importerColumnWidth = 0;
    int m_exporterColumnWidth = 0;
    bool m_dragScrolling = false;
    bool m_lastDragDirectionUp = true;
    int m_dragScrollOffset = 0;
};
} // namespace GUI
