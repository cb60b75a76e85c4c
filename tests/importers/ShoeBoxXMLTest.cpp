/*
 * Sends a shoe box of nested file groups through an XML file and back, and checks which error code
 * the reader gives for input it cannot accept. The documents are built with append and set calls,
 * marshalled into a scratch folder and parsed again by the constructor, which reports through the
 * error code passed to it. The last test needs no file: it checks what inserting at a position
 * does to a single group.
 */
#include "importers/ShoeBoxXML.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

using TESTING::ScratchFolder;

namespace
{
c_File makeFile(const wchar_t* path, const wchar_t* description)
{
    c_File file;
    file.set_Path(path);
    file.set_Description(description);
    file.get_Projection().set_Name(L"UTM 32");
    file.get_Projection().set_Datum(L"ETRS89");
    file.get_Projection().set_Spheroid(L"GRS 1980");
    return file;
}
} // namespace

TEST(ShoeBoxXML, ReadsBackWhatItWrote)
{
    ScratchFolder scratch;
    c_shoeBoxXML document;
    c_ShoeBox& shoeBox = document.get_ShoeBox();
    // The append calls return a reference to the new element inside its parent, so the setters
    // that follow change the document itself.
    c_FileGroup& outer = shoeBox.append_FileGroup();
    outer.set_Title(L"Flug 7");
    // The outer blanks and the inner tab must survive, so neither writer nor reader may trim or
    // collapse white space.
    outer.set_Description(L"  Ränder\tbleiben  ");
    outer.set_AddOutputs(false);
    c_FileGroup& inner = outer.append_FileGroup();
    inner.set_Title(L"inner");
    inner.set_Expanded(true);
    inner.append_File() = makeFile(L"/data/a&b.tif", L"");
    // Written raw, the angle brackets would read as a tag, and XML forbids the sequence ]]> in
    // character data, so both values come back intact only if the writer escapes them.
    outer.append_File() = makeFile(L"/data/<c>.tif", L"x]]>y");
    shoeBox.append_File() = makeFile(L"/data/root.tif", L"'quoted\"");
    ASSERT_EQ(document.marshal(scratch.path("box.ixp")), lmx::ELMX_OK);

    // Starting from an error value, the OK below can only come from the reader.
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    c_shoeBoxXML read(scratch.path("box.ixp"), code);
    ASSERT_EQ(code, lmx::ELMX_OK);
    // This has to be checked before get_ShoeBox, which swaps any other content for an empty shoe
    // box and would hide the mistake.
    ASSERT_EQ(read.get_choice(), c_shoeBoxXML::k_ShoeBox);
    const c_ShoeBox& back = read.get_ShoeBox();
    ASSERT_EQ(back.size_FileGroup(), 1u);
    ASSERT_EQ(back.size_File(), 1u);
    EXPECT_EQ(back.get_File(0).get_Description(), L"'quoted\"");
    const c_FileGroup& group = back.get_FileGroup(0);
    EXPECT_EQ(group.get_Title(), L"Flug 7");
    EXPECT_EQ(group.get_Description(), L"  Ränder\tbleiben  ");
    // Expanded was never set on the outer group and must come back as absent, whereas AddOutputs
    // was set to false and must come back as present and false.
    EXPECT_FALSE(group.isset_Expanded());
    EXPECT_TRUE(group.isset_AddOutputs());
    EXPECT_FALSE(group.get_AddOutputs());
    ASSERT_EQ(group.size_File(), 1u);
    EXPECT_EQ(group.get_File(0).get_Path(), L"/data/<c>.tif");
    EXPECT_EQ(group.get_File(0).get_Description(), L"x]]>y");
    ASSERT_EQ(group.size_FileGroup(), 1u);
    const c_FileGroup& nested = group.get_FileGroup(0);
    EXPECT_TRUE(nested.isset_Expanded());
    EXPECT_TRUE(nested.get_Expanded());
    ASSERT_EQ(nested.size_File(), 1u);
    const c_File& file = nested.get_File(0);
    EXPECT_EQ(file.get_Path(), L"/data/a&b.tif");
    EXPECT_EQ(file.get_Projection().get_Name(), L"UTM 32");
    EXPECT_EQ(file.get_Projection().get_Datum(), L"ETRS89");
    EXPECT_EQ(file.get_Projection().get_Spheroid(), L"GRS 1980");
}

TEST(ShoeBoxXML, HoldsWhicheverGlobalElementTheFileHas)
{
    ScratchFolder scratch;
    scratch.write("projection.xml",
                  "<Projection><Name>n</Name><Datum>d</Datum><Spheroid>s</Spheroid></Projection>");
    lmx::elmx_error code = lmx::ELMX_UNDEFINED_ERROR;
    c_shoeBoxXML document(scratch.path("projection.xml"), code);
    ASSERT_EQ(code, lmx::ELMX_OK);
    ASSERT_EQ(document.get_choice(), c_shoeBoxXML::k_Projection);
    EXPECT_EQ(document.get_Projection().get_Datum(), L"d");
    // Asked for the ShoeBox, the document gives up its projection for an empty one.
    EXPECT_EQ(document.get_ShoeBox().size_File(), 0u);
    EXPECT_EQ(document.get_choice(), c_shoeBoxXML::k_ShoeBox);
}

TEST(ShoeBoxXML, ReportsTheReaderCodes)
{
    struct Case
    {
        const char* name;
        std::string text;
        lmx::elmx_error code;
    };
    // An empty element such as <Name/> counts as present, so the second case lacks the spheroid
    // alone. In the third the File is complete, and just the order is wrong: a FileGroup may not
    // follow a File.
    const std::vector<Case> cases = {
        {"unknown root", "<Box/>", lmx::ELMX_ELEMENT_NOT_FOUND},
        {"missing spheroid", "<Projection><Name/><Datum/></Projection>",
         lmx::ELMX_MANDATORY_ELEMENT_MISSING},
        {"group after file",
         "<ShoeBox><File><Path/><Description/><Projection><Name/><Datum/><Spheroid/></Projection>"
         "</File><FileGroup><Title/><Description/></FileGroup></ShoeBox>",
         lmx::ELMX_BAD_END_OF_ELEMENT},
    };
    ScratchFolder scratch;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        lmx::elmx_error code = lmx::ELMX_OK;
        c_shoeBoxXML document(scratch.write("box.ixp", c.text), code);
        EXPECT_EQ(code, c.code);
    }
    lmx::elmx_error code = lmx::ELMX_OK;
    c_shoeBoxXML missing(scratch.path("none.ixp"), code);
    EXPECT_EQ(code, lmx::ELMX_NO_FILE);
}

TEST(ShoeBoxXML, InsertBeyondTheEndGrowsWithEmptyElements)
{
    c_FileGroup group;
    group.append_File() = makeFile(L"a", L"");
    group.insert_File(0, makeFile(L"first", L""));
    // Two files exist at this point, "first" and "a". Inserting at index 4 fills 2 and 3 with
    // empty files and gives a size of 5.
    group.insert_File(4, makeFile(L"last", L""));
    ASSERT_EQ(group.size_File(), 5u);
    EXPECT_EQ(group.get_File(0).get_Path(), L"first");
    EXPECT_EQ(group.get_File(1).get_Path(), L"a");
    EXPECT_EQ(group.get_File(2).get_Path(), L"");
    EXPECT_EQ(group.get_File(4).get_Path(), L"last");
}
