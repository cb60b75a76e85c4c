/*
 * Checks three pieces of start-up work on real folders and process-wide state: unpacking
 * catalogues whose paths are flattened into file names, deriving the GDAL data folder from the
 * program folder, and putting remembered choices back. The tests set the program folder or
 * settings, call the start-up function, then compare files or values.
 */
#include "main/ProgramStartup.h"

#include "core/OrvaneProject.h"
#include "core/ProjectSettings.h"
#include "imaging/GeoHelper.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(ProgramStartup, FlattenedCataloguesAreUnpackedInsideTheProgramFolderOnly)
{
    TESTING::ScratchFolder folder;
    folder.write("bin/Localisation#de_DE#LC_MESSAGES#x.mo", "catalogue");
    // Each name from here on breaks the accepted form in one way: dot pieces, an empty piece
    // between two adjacent signs, then three or five pieces instead of four.
    folder.write("bin/..#..#x#y.mo", "escape");
    folder.write("bin/a#.#c#d.mo", "dot");
    folder.write("bin/a##c#d.mo", "empty piece");
    folder.write("bin/a#b#d.mo", "three pieces");
    folder.write("bin/a#b#c#d#e.mo", "five pieces");
    ORVANE::OrvaneProject::setProgramDirectory(folder.path("bin") + L"/");

    ORVANE::unpackMessageCatalogues();

    EXPECT_EQ(folder.read("bin/Localisation/de_DE/LC_MESSAGES/x.mo"), "catalogue");
    EXPECT_FALSE(std::filesystem::exists(folder.native("x/y.mo")));
    EXPECT_FALSE(std::filesystem::exists(folder.native("bin/x")));
    EXPECT_FALSE(std::filesystem::exists(folder.native("bin/a")));
    // The flattened files stay where they are.
    EXPECT_TRUE(std::filesystem::exists(folder.native("bin/Localisation#de_DE#LC_MESSAGES#x.mo")));
}

TEST(ProgramStartup, ProgramFolderGivesTheGdalDataFolder)
{
    // The program folder is shared by the whole process, so it is put back at the end through the
    // same call that derives the GDAL folder.
    const UTILITIES::String saved = ORVANE::OrvaneProject::getProgramDirectory();
    ORVANE::initProgramFolder(L"/opt/orvane/bin/");
    EXPECT_EQ(IMAGING::GeoHelper::getGdalDataDirectory(), L"/opt/orvane/bin/gdal_data");
    ORVANE::initProgramFolder(saved);
}

TEST(ProgramStartup, RememberedChoicesComeBackAfterTheWindowChangedThem)
{
    TESTING::ScratchFolder folder;
    ORVANE::registerPrototypes();
    ORVANE::ProjectSettings settings(folder.path());
    settings.setValue(L"lastSelectedImporter", L"NoLongerThere", false);
    settings.setValue(L"importSettings", L"CSV", L"lastSelectedExporter", L"Zentrio", false);
    ORVANE::RememberedChoices choices(settings);
    settings.setValue(L"lastSelectedImporter", L"CSV", false);
    settings.setValue(L"importSettings", L"CSV", L"lastSelectedExporter", L"", false);
    // No exporter was stored for File/Dir when the choices were taken, so restoring must bring
    // back an empty value here, not keep Zentrio.
    settings.setValue(L"importSettings", L"File/Dir", L"lastSelectedExporter", L"Zentrio", false);
    choices.restore();
    EXPECT_EQ(settings.getValue(L"lastSelectedImporter"), L"NoLongerThere");
    EXPECT_EQ(
        settings.getSettingsGroup(L"importSettings", L"CSV")->getValue(L"lastSelectedExporter"),
        L"Zentrio");
    EXPECT_EQ(settings.getSettingsGroup(L"importSettings", L"File/Dir")
                  ->getValue(L"lastSelectedExporter"),
              L"");
}
