// Shows the exporter-mapping dialog for the CSV importer and the Apollo exporter on the display
// of the environment, for a test that drags on it as a user would. Arguments: the CSV definition
// and a folder into which it writes "positions.txt" (screen centres of the labels FILE and
// IMAGE_NAME, once the window is shown) and "connections.txt" (the connections, each time they
// change).
#include "core/ProjectSettings.h"
#include "exporters/ExporterPrototypes.h"
#include "gui/ExporterMappingDlg.h"
#include "gui/ExporterMappingLabel.h"
#include "gui/ImporterMappingLabel.h"
#include "importers/ImporterPrototypes.h"
#include "utilities/StringHelpers.h"

#include <QApplication>
#include <QGraphicsView>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
// Written beside and renamed, so that the test never reads half a file.
void writeStatus(const std::string& folder, const std::string& name, const std::string& text)
{
    const std::string path = folder + "/" + name;
    std::ofstream(path + ".part") << text;
    std::filesystem::rename(path + ".part", path);
}

template <typename Label>
QPoint centreOf(const std::vector<Label*>& labels, const char* name, QGraphicsView* view)
{
    for (const Label* label : labels)
        if (label->getText() == QString::fromLatin1(name))
            return view->viewport()->mapToGlobal(
                view->mapFromScene(label->sceneBoundingRect().center()));
    return QPoint(-1, -1);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || !std::getenv("APPDATA"))
    {
        std::fprintf(stderr, "usage: APPDATA=folder %s definition status-folder\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    const std::string definition = argv[1];
    const std::string status = argv[2];
    ORVANE::createImporterPrototypes();
    ORVANE::createExporterPrototypes(false);
    ORVANE::ProjectSettings settings(UTILITIES::narrowToWide(std::getenv("APPDATA")));
    settings.setValue(ORVANE::ProjectSettings::IMPORT_SETTINGS, UTXT("CSV"),
                      UTXT("dataStorageFormatFile"), UTILITIES::narrowToWide(definition), false);

    GUI::ExporterMappingDlg dialog(&settings);
    dialog.resize(700, 760);
    dialog.move(0, 0);
    dialog.show();
    dialog.showMapping(UTXT("CSV"), UTXT("ERDAS Apollo Image Manager"));
    auto* view = dialog.findChild<QGraphicsView*>(QStringLiteral("gV_Elements"));

    bool placed = false;
    std::string shown = "none";
    QTimer timer;
    QObject::connect(
        &timer, &QTimer::timeout,
        [&]
        {
            if (!placed && dialog.windowHandle() && dialog.windowHandle()->isExposed())
            {
                const QPoint from = centreOf(dialog.getImporterLabels(), "FILE", view);
                const QPoint to = centreOf(dialog.getExporterLabels(), "IMAGE_NAME", view);
                writeStatus(status, "positions.txt",
                            std::to_string(from.x()) + " " + std::to_string(from.y()) + " " +
                                std::to_string(to.x()) + " " + std::to_string(to.y()) + "\n");
                placed = true;
            }
            std::string now = std::to_string(dialog.getConnections().size()) + "\n";
            for (const auto& [element, column] : dialog.getMapping())
                now += element.toStdString() + " " + column.toStdString() + "\n";
            if (now != shown)
            {
                writeStatus(status, "connections.txt", now);
                shown = now;
            }
        });
    timer.start(50);
    return application.exec();
}
