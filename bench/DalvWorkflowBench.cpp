// One QuickBird record through "DALV Image production workflow" (Orvane) beside the same image
// programs run one after the other through the shell host VE_VUROR, on the same product.
// Usage: bench_dalv_workflow <Orvane> <VE_VUROR> [PAN size, default 4000]; the MUL image has a
// quarter of the size and 4 layers, both UInt16. Prints both times, their ratio (target: Orvane
// at most 1.05 x the programs' sum) and the peak resident memory of each.
#include "BenchSupport.h"
#include "support/SatelliteProductFixture.h"
#include "support/SceneFixture.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// The programs run one after the other, so their times add up but their memory does not: 3 s at
// 200 MiB and 2 s at 500 MiB make 5 s and 500 MiB.
struct Total
{
    double seconds = 0.0;
    double peakMiB = 0.0;
    bool ok = true;

    void add(const BENCH::Usage& usage, const std::string& what)
    {
        seconds += usage.seconds;
        peakMiB = std::max(peakMiB, usage.peakMiB);
        // A failed run still counts with its time, and later successes do not reset the flag.
        if (usage.status != 0)
        {
            std::printf("  %s failed (status %d)\n", what.c_str(), usage.status);
            ok = false;
        }
    }
};
} // namespace

// Exit code 2 means missing arguments, 1 a failed preparation or a failed run, 0 that all runs
// succeeded.
int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <Orvane> <VE_VUROR> [PAN size]\n", argv[0]);
        return 2;
    }
    const std::string orvane = argv[1];
    const std::string host = argv[2];
    const int size = argc > 3 ? std::atoi(argv[3]) : 4000;
    BENCH::BenchFolder bench;
    if (bench.path().empty())
        return 1;
    const std::string root = bench.path();

    // 1.25 m pixels (5 km at the default size; GDAL's RPC transformer over the fitted RPCs of
    // this benchmark no longer inverts the image corners beyond about 5 km). The ground has
    // texture at a finer and a coarser scale, scaled from the auto-sync benchmark's 10 m scene.
    const double pixel = 1.25;
    // At the default size 4000 x 1.25 gives 5000 m, so the scene reaches from 500000 to 505000
    // east and from 5595000 to 5600000 north.
    const double extent = size * pixel;
    TESTING::SceneFixture scene(500000, 5600000 - extent, 500000 + extent, 5600000, 25.0, 1.9,
                                5.0, 25, 2.0);
    scene.addSpots(200.0, 15.0, 40.0, 11);
    TESTING::RawImage pan;
    pan.columns = pan.rows = size;
    pan.originX = 500000;
    pan.originY = 5600000;
    pan.pixelSize = pixel;
    pan.biasColumns = 2.5;
    pan.biasRows = -1.5;
    // Derived from the PAN description, so all fields of that one must be set before this line.
    const TESTING::RawImage mul = TESTING::siteMul(pan);
    std::string error;
    const std::string site = root + "/data/Site1";
    const std::string product = site + "/20100101_QBI_RAW_7";
    // Origin, pixel size and rotation terms for the two axes. The negative last value makes the
    // rows run south from the same upper left corner as the PAN image.
    const std::array<double, 6> masterGrid = {500000, pixel, 0, 5600000, 0, -pixel};
    // The product is written only if the site files succeeded, so the message belongs to the first
    // step that failed.
    if (!TESTING::writeSiteFiles(scene, site, size, size, masterGrid, error) ||
        !TESTING::writeDigitalGlobeProduct(scene, product, pan, &mul, error))
    {
        std::fprintf(stderr, "cannot write the product: %s\n", error.c_str());
        return 1;
    }
    std::filesystem::create_directories(root + "/OUT");
    // Set before the first program starts, because a process receives its environment when it is
    // started.
    std::filesystem::create_directories(root + "/user");
    ::setenv("APPDATA", (root + "/user").c_str(), 1);
    // One header and one record. The column name must be the same here, in the format file and on
    // both sides of the mapping, since it links the product folder to the exporter's element.
    std::ofstream(root + "/records.csv") << "SENSOR_BASE_DIRECTORY\n" << product << "\n";
    std::ofstream(root + "/format.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CSVInputXML>\n\t<spalte>\n\t\t<name>"
           "SENSOR_BASE_DIRECTORY</name>\n\t\t<optional>false</optional>\n\t\t<datentyp>\n\t\t\t"
           "<string></string>\n\t\t</datentyp>\n\t</spalte>\n</CSVInputXML>\n";
    std::ofstream(root + "/mapping.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExporterMappingXML>\n\t<map>\n\t\t"
           "<exporterElement>SENSOR_BASE_DIRECTORY</exporterElement>\n\t\t"
           "<accordingUserMapping>SENSOR_BASE_DIRECTORY</accordingUserMapping>\n\t</map>\n"
           "</ExporterMappingXML>\n";

    std::printf("QuickBird product: PAN %d x %d, MUL %d x %d x 4, UInt16\n", size, size, size / 4,
                size / 4);
    // A single process does all the steps, so its time and peak stand for the whole workflow. It
    // writes to OUT, apart from the HOST folder, so neither side finds results of the other.
    const BENCH::Usage workflow = BENCH::runProgram(
        {orvane, "--importer=CSV", "-dataStorageFormatFile=" + root + "/format.xml",
         "-tokenDelimiter=|", "-sourceFile=" + root + "/records.csv",
         "--exporter=DALV Image production workflow",
         "-exporterMappingFile=" + root + "/mapping.xml", "-OutputDirectory=" + root + "/OUT",
         "-interpolationMethod=Nearest Neighbor"},
        root + "/orvane.out");

    // The same runs through the shell host, with the exporter's parameters.
    const std::string out = root + "/HOST/";
    std::filesystem::create_directories(out);
    // These paths must match the names under which the fixture wrote the product. The two images
    // differ only in the PAN or MUL folder and in the P2AS or M2AS part of the file name.
    const std::string scenePath = product + "/" + TESTING::DIGITAL_GLOBE_SCENE + "/" +
                                  TESTING::DIGITAL_GLOBE_SCENE + "_P001";
    const std::string panImage = scenePath + "_PAN/10JAN01105000-P2AS-" +
                                 TESTING::DIGITAL_GLOBE_SCENE + "_P001.tif";
    const std::string mulImage = scenePath + "_MUL/10JAN01105000-M2AS-" +
                                 TESTING::DIGITAL_GLOBE_SCENE + "_P001.tif";
    const std::string master = site + "/Master/master.tif";
    const std::string dem = site + "/dem/dem.tif";
    Total programs;
    // Has to run first, since ps.tif is the input of the first resampling below.
    programs.add(BENCH::runProgram({host, "panSharpening", "-output=" + out + "ps.tif",
                                    "-panImage=" + panImage, "-mulImage=" + mulImage,
                                    "-method=Subtractive Resolution Merge",
                                    "-subtractive_sensorType=Quickbird (B,G,R,NIR)"},
                                   root + "/host.out"),
                 "panSharpening");
    // Cuts the four characters of .tif off the PAN name and puts its RPB file beside ps.tif under
    // the same base name, for the RPC model used next. The copy throws if the source is absent,
    // and its time is not counted.
    std::filesystem::copy_file(panImage.substr(0, panImage.size() - 4) + ".RPB", out + "ps.RPB");
    // Both the sharpened image and the plain PAN image are rectified with the same elevation file.
    // The output names orps.tif and orpan.tif are picked up again by the synchronisation loop.
    for (const auto& [input, output] : std::vector<std::pair<std::string, std::string>>{
             {out + "ps.tif", out + "orps.tif"}, {panImage, out + "orpan.tif"}})
        programs.add(BENCH::runProgram({host, "resampleProgram", "-inputImage=" + input,
                                        "-outputImage=" + output, "-mapUnits=meters",
                                        "-epsgCode=32632",
                                        "-interpolationMethod=Nearest Neighbor",
                                        "-skipPyramidCreation=true", "-model=RPC",
                                        "-rpcSensor=QuickBird RPC", "-elevationSource=file",
                                        "-elevationFile=" + dem},
                                       root + "/host.out"),
                     "resampleProgram");
    // A folder of its own lets the results keep the names of their inputs without overwriting
    // them.
    std::filesystem::create_directories(out + "sync");
    // Each rectified image is matched against the master image separately, so the programs' sum
    // covers five runs: one sharpening, two resamplings and two synchronisations.
    for (const char* name : {"orps.tif", "orpan.tif"})
        programs.add(BENCH::runProgram({host, "autosyncImage", "-inputImage=" + out + name,
                                        "-outputImage=" + out + "sync/" + name,
                                        "-referenceImage=" + master, "-projectionSource=Custom",
                                        "-mapUnits=meters", "-epsgCode=32632",
                                        "-interpolationMethod=Nearest Neighbor",
                                        "-nAPMPoints=500", "-maxPointError=6.0"},
                                       root + "/host.out"),
                     "autosyncImage");

    std::printf("  DALV workflow (Orvane):       %8.2f s, peak %7.1f MiB%s\n", workflow.seconds,
                workflow.peakMiB, workflow.status == 0 ? "" : "  FAILED");
    std::printf("  programs through VE_VUROR:    %8.2f s, peak %7.1f MiB%s\n", programs.seconds,
                programs.peakMiB, programs.ok ? "" : "  FAILED");
    // The lower bound keeps the division defined if no program ran for a measurable time. With 52
    // s against 50 s the ratio is 1.040 and meets the target.
    std::printf("  ratio Orvane / programs: %.3f (target <= 1.05)\n",
                workflow.seconds / std::max(programs.seconds, 0.001));
    // Only failed runs change the exit code; a ratio above the target is printed but still returns
    // 0.
    return workflow.status == 0 && programs.ok ? 0 : 1;
}
