/*
 * Checks the lookup of registry values that come from an exported text file instead of a system
 * registry. The fixture writes such a file into a scratch folder and points APPDATA at it, and
 * readRegistryValue is then asked by root, key and value name. Successful reads must deliver text,
 * number and type, while failed ones must leave these outputs as they were. A last test runs
 * without the file.
 */
#include "utilities/Registry.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

using namespace UTILITIES;
using TESTING::ScopedEnvironment;
using TESTING::ScratchFolder;

namespace
{
// Backslashes and quotes are escaped once for C++ and once for the file format: the folder name is
// stored with \"2011\" and must be read as "2011". The dword is hexadecimal, so 0000000b is 11,
// and @ stands for the default value of a key.
const char* const REGISTRY_TEXT = "Windows Registry Editor Version 5.00\r\n"
                                  "\r\n"
                                  "; the IMAGINE installation\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ERDAS\\IMAGINE\\11.0]\r\n"
                                  "\"InstallDir\"=\"/opt/imagine \\\"2011\\\"\"\r\n"
                                  "\"Build\"=dword:0000000b\r\n"
                                  "@=\"default\"\r\n"
                                  "\"Binary\"=hex:01,02\r\n"
                                  "\"Later\"=\"first\"\r\n"
                                  "\"Later\"=\"second\"\r\n"
                                  "\r\n"
                                  "[HKCU\\Software\\Client]\r\n"
                                  "\"Path\"=\"C:\\\\Programme\\\\Client\"\r\n";

class RegistryTest : public ::testing::Test
{
protected:
    // Runs after the members are constructed, so the folder already exists when the file is
    // written.
    void SetUp() override { m_folder.write("Orvane/registry.reg", REGISTRY_TEXT); }

    ScratchFolder m_folder;
    // Depends on m_folder for its value and must stay declared after it.
    ScopedEnvironment m_appData{"APPDATA", m_folder.native()};
};
} // namespace

TEST_F(RegistryTest, ReadsStringAndDwordValues)
{
    struct Case
    {
        const char* name;
        RegistryRoot root;
        String subKey;
        String valueName;
        std::uint32_t type;
        String text;
        std::uint32_t number;
    };
    // A dword must leave the text empty and a string must leave the number 0, the values both
    // variables start with. The case without matching letter case also has a backslash at either
    // end of the key, which the lookup must ignore.
    const Case cases[] = {
        {"string with escaped quotes", RegistryRoot::LOCAL_MACHINE,
         UTXT("SOFTWARE\\ERDAS\\IMAGINE\\11.0"), UTXT("InstallDir"), REGISTRY_STRING,
         UTXT("/opt/imagine \"2011\""), 0},
        {"dword", RegistryRoot::LOCAL_MACHINE, UTXT("SOFTWARE\\ERDAS\\IMAGINE\\11.0"),
         UTXT("Build"), REGISTRY_DWORD, UTXT(""), 11},
        {"default value", RegistryRoot::LOCAL_MACHINE, UTXT("SOFTWARE\\ERDAS\\IMAGINE\\11.0"),
         UTXT(""), REGISTRY_STRING, UTXT("default"), 0},
        {"names without case", RegistryRoot::LOCAL_MACHINE,
         UTXT("\\software\\erdas\\imagine\\11.0\\"), UTXT("INSTALLDIR"), REGISTRY_STRING,
         UTXT("/opt/imagine \"2011\""), 0},
        {"later line wins", RegistryRoot::LOCAL_MACHINE, UTXT("SOFTWARE\\ERDAS\\IMAGINE\\11.0"),
         UTXT("Later"), REGISTRY_STRING, UTXT("second"), 0},
        {"short root name and escaped backslashes", RegistryRoot::CURRENT_USER,
         UTXT("Software\\Client"), UTXT("Path"), REGISTRY_STRING, UTXT("C:\\Programme\\Client"), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        String text;
        std::uint32_t number = 0;
        std::uint32_t type = 0;
        ASSERT_TRUE(readRegistryValue(c.subKey, c.valueName, text, number, type, c.root));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(number, c.number);
    }
}

TEST_F(RegistryTest, MissingKeysAndValuesLeaveOutputsUntouched)
{
    struct Case
    {
        const char* name;
        RegistryRoot root;
        String subKey;
        String valueName;
    };
    // Each case misses for a different reason: a key is not found under another root, a parent key
    // does not offer the values of its subkeys, and "Binary" exists but has a kind that cannot be
    // read.
    const Case cases[] = {
        {"missing value", RegistryRoot::LOCAL_MACHINE, UTXT("SOFTWARE\\ERDAS\\IMAGINE\\11.0"),
         UTXT("Missing")},
        {"missing key", RegistryRoot::LOCAL_MACHINE, UTXT("SOFTWARE\\Other"), UTXT("InstallDir")},
        {"other root", RegistryRoot::CURRENT_USER, UTXT("SOFTWARE\\ERDAS\\IMAGINE\\11.0"),
         UTXT("InstallDir")},
        {"parent key", RegistryRoot::LOCAL_MACHINE, UTXT("SOFTWARE\\ERDAS"), UTXT("InstallDir")},
        {"unsupported kind", RegistryRoot::LOCAL_MACHINE, UTXT("SOFTWARE\\ERDAS\\IMAGINE\\11.0"),
         UTXT("Binary")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Arbitrary markers that differ from the usual start values, so that even resetting an
        // output to empty or 0 would be noticed.
        String text = UTXT("unchanged");
        std::uint32_t number = 7;
        std::uint32_t type = 9;
        EXPECT_FALSE(readRegistryValue(c.subKey, c.valueName, text, number, type, c.root));
        EXPECT_EQ(text, UTXT("unchanged"));
        EXPECT_EQ(number, 7u);
        EXPECT_EQ(type, 9u);
    }
}

// Does without the fixture, so APPDATA names a folder with no registry file in it. The root is
// left to the default argument.
TEST(Registry, WithoutRegistryFileNothingIsFound)
{
    ScratchFolder folder;
    ScopedEnvironment appData("APPDATA", folder.native());
    String text;
    std::uint32_t number = 0;
    std::uint32_t type = 0;
    EXPECT_FALSE(
        readRegistryValue(UTXT("SOFTWARE\\ERDAS"), UTXT("InstallDir"), text, number, type));
}
