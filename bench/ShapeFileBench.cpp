// "readShapeFile" through the shell host next to ogr2ogr -f GeoJSON /vsistdout/ of the same
// file: 100,000 polygons with 10 attributes by default, written by OGR first. The two take turns
// (A, B, A, B ...); the medians are printed.
//   bench_shapefile [VE_VUROR] [polygons] [rounds, default 5]
#include "BenchSupport.h"

#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Run = BENCH::SpawnedRun;

// Runs the program with its standard output and error discarded.
Run runProcess(const std::vector<std::string>& arguments)
{
    return BENCH::spawnProgram(arguments, true);
}

// Returns false if the dataset or one of the features can't be created; once the dataset exists,
// both ways out close it.
bool writeShapesHere(const std::string& path, int polygons)
{
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    // Width, height and band count are 0 and the type is unknown because a vector dataset holds no
    // raster.
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (dataset == nullptr)
        return false;
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "p", nullptr, wkbPolygon, nullptr);
    for (int column = 0; column < 10; ++column)
    {
        OGRFieldDefnH field = OGR_Fld_Create(("f" + std::to_string(column)).c_str(),
                                             column % 2 == 0 ? OFTString : OFTReal);
        OGR_L_CreateField(layer, field, TRUE);
        // OGR_L_CreateField copies the definition, so the caller still has to free its own.
        OGR_Fld_Destroy(field);
    }
    for (int i = 0; i < polygons; ++i)
    {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        for (int column = 0; column < 10; ++column)
        {
            // Must match the parity used when the fields were created: even columns are strings,
            // odd ones reals. Polygon 3 gets "name 3" in column 0 and 3 * 0.5 + 1 = 2.5 in column
            // 1.
            if (column % 2 == 0)
                OGR_F_SetFieldString(feature, column, ("name " + std::to_string(i)).c_str());
            else
                OGR_F_SetFieldDouble(feature, column, i * 0.5 + column);
        }
        // Lays the squares out on a grid, 1000 to a row and 10 units apart; with sides of 8 they
        // never touch. Polygon 2345 starts at x = 345 * 10 = 3450 and, by integer division, y = 2
        // * 10 = 20.
        const double x = (i % 1000) * 10.0;
        const double y = (i / 1000) * 10.0;
        OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
        // The ring runs clockwise, as shapefiles store outer rings, and repeats its first point to
        // close.
        OGR_G_AddPoint_2D(ring, x, y);
        OGR_G_AddPoint_2D(ring, x, y + 8);
        OGR_G_AddPoint_2D(ring, x + 8, y + 8);
        OGR_G_AddPoint_2D(ring, x + 8, y);
        OGR_G_AddPoint_2D(ring, x, y);
        OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
        // The "Directly" calls hand over ownership: the ring goes to the polygon and the polygon
        // to the feature, so destroying the feature frees all three.
        OGR_G_AddGeometryDirectly(polygon, ring);
        OGR_F_SetGeometryDirectly(feature, polygon);
        const OGRErr created = OGR_L_CreateFeature(layer, feature);
        OGR_F_Destroy(feature);
        if (created != OGRERR_NONE)
        {
            GDALClose(dataset);
            return false;
        }
    }
    // Closing writes out what is still buffered; it has to happen here, as the child then leaves
    // through _exit, which runs no exit handlers.
    GDALClose(dataset);
    return true;
}
// Written by a child process, so that GDAL's cache of the writing never counts in the peak
// memory of the programs measured (which start from this process).
bool writeShapes(const std::string& path, int polygons)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(writeShapesHere(path, polygons) ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal counts as a failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string host = argc > 1 ? argv[1] : "tests/support/VE_VUROR";
    const int polygons = argc > 2 ? std::atoi(argv[2]) : 100000;
    // Registered before the fork, so the child that writes the shapes inherits the drivers.
    GDALAllRegister();
    BENCH::BenchFolder folder;
    const std::string shp = folder.path() + "/p.shp";
    if (!writeShapes(shp, polygons))
    {
        std::printf("cannot write %s\n", shp.c_str());
        return 1;
    }
    // At least one round, since the median below indexes into the runs.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<Run> ours;
    std::vector<Run> baseline;
    for (int round = 0; round < rounds; ++round)
    {
        ours.push_back(runProcess({host, "readShapeFile", "-shpFile=" + shp}));
        baseline.push_back(runProcess({"ogr2ogr", "-f", "GeoJSON", "/vsistdout/", shp}));
    }
    // Sorts a copy and returns a whole run, so the printed peak and exit status belong to the run
    // with the median time. With 4 rounds it picks index 2, the slower of the middle two.
    const auto median = [](std::vector<Run> runs)
    {
        std::sort(runs.begin(), runs.end(),
                  [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
        return runs[runs.size() / 2];
    };
    const Run oursMedian = median(ours);
    const Run baselineMedian = median(baseline);
    std::printf("%d polygons x 10 attributes, medians of %d interleaved rounds\n", polygons,
                rounds);
    std::printf("  readShapeFile   %8.2f s  peak %8ld kB  (exit %d)\n", oursMedian.seconds,
                oursMedian.peakKilobytes, oursMedian.status);
    std::printf("  ogr2ogr GeoJSON %8.2f s  peak %8ld kB  (exit %d)\n", baselineMedian.seconds,
                baselineMedian.peakKilobytes, baselineMedian.status);
    // Above 1 means that readShapeFile took longer.
    std::printf("  ratio time %.2f\n", oursMedian.seconds / baselineMedian.seconds);
    return 0;
}
