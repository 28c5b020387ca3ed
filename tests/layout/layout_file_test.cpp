// Layout files: what is refused (with its line and reason), what is accepted, and the round
// trip of the writer through the reader.
#include <gtest/gtest.h>

#include "layout/layout.h"

namespace {

// A small sound data file; the cases below add to it or change one line of it.
const std::string Base =
    "file *\n"
    "record-length 40\n"
    "field CODE C \"U9X\" 4 11\n"
    "field NOTE M \"30*2\" 15 4\n"
    "field CITY C \"20X\" 19 21\n";

TEST(LayoutFile, RefusedLayoutsNameTheFileTheLineAndTheReason) {
    struct Case {
        std::string text, error;
    } cases[] = {
        {"", "L.LAY: the layout describes no data file (a \"file\" line starts one)"},
        {"record-length 40\n",
         "L.LAY:1: a record-length line belongs to a data file: put a file line before it"},
        {"frobnicate 3\n",
         "L.LAY:1: unknown statement 'frobnicate'; a line starts with requires-parent, file, "
         "record-length, field or index"},
        {"requires-parent yes\nrequires-parent no\n" + Base,
         "L.LAY:2: requires-parent is given twice (first at line 1)"},
        {"requires-parent maybe\n", "L.LAY:1: requires-parent takes one word: yes or no"},
        {"file *\nfield A C \"X\" 4 2\n", "L.LAY:1: the data file has no record-length line"},
        {"file *\nrecord-length 19\n",
         "L.LAY:2: record-length takes one number from 20 to 4096 (bytes)"},
        {"file *\nrecord-length 4097\n",
         "L.LAY:2: record-length takes one number from 20 to 4096 (bytes)"},
        {Base + "record-length 50\n",
         "L.LAY:6: record-length is given twice for this data file (first at line 2)"},
        {Base + "field TAIL C \"X\" 38 3\n",
         "L.LAY:6: field TAIL (bytes 38 to 40) runs past the 40-byte record"},
        {Base + "field MID C \"X\" 10 6\n",
         "L.LAY:6: field MID (bytes 10 to 15) overlaps field CODE (bytes 4 to 14)"},
        {"file *\nrecord-length 40\nfield A C \"X\" 3 4\n",
         "L.LAY:3: field A starts at byte 3, inside the slot mark (bytes 0 to 3)"},
        {"file *\nrecord-length 40\nfield A M \"X\" 4 5\n",
         "L.LAY:3: memo field A takes 4 bytes (the head of its chain), not 5"},
        {"file *\nrecord-length 400\nfield A C \"X\" 4 257\n",
         "L.LAY:3: field A takes 2 to 256 bytes (a length byte and up to 255 characters), not "
         "257"},
        {"file *\nrecord-length 40\nfield A D \"X\" 4 5\n",
         "L.LAY:3: a field's type is C (text), N (number) or M (memo), not 'D'"},
        {"file *\nrecord-length 40\nfield A C X 4 5\n",
         "L.LAY:3: a field line is: field NAME TYPE \"PICTURE\" OFFSET SIZE (the picture in "
         "quotes)"},
        {"file *\nrecord-length 40\nfield A C \"##/## 4 5\n",
         "L.LAY:3: the picture's closing quote (\") is missing"},
        {"file *\nrecord-length 40\nfield 9A C \"X\" 4 5\n",
         "L.LAY:3: '9A' is not a field name (1 to 20 letters, digits, \"_\" or \"-\", "
         "beginning with a letter)"},
        {Base + "field code C \"X\" 30 2\n",
         "L.LAY:6: field code is given twice (first at line 3)"},
        {Base + "index 10 no CODE:10 TOWN:5\n",
         "L.LAY:6: the key recipe names field 'TOWN', which this data file does not have"},
        {Base + "index 10 no NOTE:4\n",
         "L.LAY:6: the key recipe names memo field NOTE; a key is made of C and N fields"},
        {Base + "index 42 no CODE:10\n",
         "L.LAY:6: a key of 42 characters is longer than the 41 an index holds"},
        {Base + "index 0 no CODE:10\n", "L.LAY:6: a key length is a number from 1 to 41, not '0'"},
        {Base + "index 10 maybe CODE:10\n",
         "L.LAY:6: after the key length comes yes (equal keys accepted) or no, not 'maybe'"},
        {Base + "index 10 no\n",
         "L.LAY:6: the index has no key recipe: FIELD:N for each piece of its key"},
        {Base + "index 10 no CODE\n",
         "L.LAY:6: 'CODE' is not a key piece: FIELD:N, the first N (1 to 41) characters of a "
         "field"},
        {Base + "index 5 no CODE:5\nindex 5 no CODE:5\nindex 5 no CODE:5\nindex 5 no CODE:5\n"
                "index 5 no CODE:5\n",
         "L.LAY:10: more than four indexes (.K1 to .K4) for this data file"},
        {Base + Base,
         "L.LAY:6: the data file named after the chosen file is described twice "
         "(first at line 1)"},
        {"file orders\nrecord-length 20\nfile ORDERS.BLF\nrecord-length 20\n",
         "L.LAY:3: data file ORDERS.BLF is described twice (first at line 1)"},
        {"file ORDERS.DAT\n",
         "L.LAY:1: 'ORDERS.DAT' is not a data file name (up to 8 characters, the extension "
         ".BLF)"},
        {"file CUSTOMERS1\n",
         "L.LAY:1: 'CUSTOMERS1' is not a data file name (up to 8 characters, the extension "
         ".BLF)"},
    };
    // The cases carry no name of their own, so the layout text is printed with each failure to
    // tell which one broke.
    for (const Case& c : cases) {
        // The tables start out filled rather than empty: a parser that stored part of a layout
        // before refusing it would then differ from the second ThisBuildTables() below.
        GeneratedTables tables = ThisBuildTables();
        std::string error;
        EXPECT_FALSE(ParseLayout(c.text, "L.LAY", tables, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(tables, ThisBuildTables()) << "a refused layout leaves the tables alone";
    }
}

// One text gathers the freedoms the reader allows: both kinds of line end, tabs, trailing
// comments, lower-case types and field names, and statements of a data file in any order. The
// checks that follow show what each of them turned into.
TEST(LayoutFile, AcceptsCommentsAnyOrderWithinAFileAndSeveralFiles) {
    // The record length comes after the first fields, and the first index names CITY before its
    // field line. Key pieces and field ranges can therefore be settled only once all lines of a
    // data file are known.
    const std::string text =
        "# two data files\r\n"
        "file orders   # named\r\n"
        "\tfield CODE c \"U9X\" 4 11   # before its record length\n"
        "field NOTE M \"30*2 #x\" 15 4\n"
        "record-length 40\n"
        "index 14 yes city:8 CODE:6\n"
        "index none\n"
        "index 10 no CODE:10\n"
        "field CITY N \"\" 19 21\n"
        "requires-parent yes\n"
        "\n"
        "file *\n"
        "record-length 20\n";
    GeneratedTables tables;
    std::string error;
    // This has to stop the test on failure, since everything below indexes into the tables it
    // fills.
    ASSERT_TRUE(ParseLayout(text, "L.LAY", tables, error)) << error;
    EXPECT_TRUE(tables.RequiresParent);
    ASSERT_EQ(tables.fileSet.size(), 2u);
    // A reference into the vector, good only as long as fileSet is not resized.
    const DataFileLayout& orders = tables.fileSet[0];
    EXPECT_EQ(orders.dataName.Str(), "ORDERS.BLF");
    // Only three index lines were given, yet the fourth index has its name too: all of them derive
    // from the data file's name. The file line said just "orders", so the upper case and the
    // extension were supplied by the reader.
    EXPECT_EQ(orders.indexNames[3].Str(), "ORDERS.K4");
    EXPECT_EQ(orders.fieldTable.recordLength, 40);
    ASSERT_EQ(orders.fieldTable.FieldCount(), 3);
    // The type was written as a small c and is stored as a capital. Field order in the table is
    // the order of the field lines.
    EXPECT_EQ(orders.fieldTable.fields[0], (FieldDescriptor{'C', "U9X", 4, 11, "CODE"}));
    // A # inside the quotes belongs to the picture and starts no comment.
    EXPECT_EQ(orders.fieldTable.fields[1].picture.Str(), "30*2 #x");
    EXPECT_EQ(orders.fieldTable.fields[2], (FieldDescriptor{'N', "", 19, 21, "CITY"}));
    // Index lines fill the slots in order: 14, then none as 0, then 10, and the slot without a
    // line stays 0. A none line is thus how a later index keeps its place.
    EXPECT_EQ(orders.KeyLength, (std::array<uint8_t, 4>{14, 0, 10, 0}));
    EXPECT_EQ(orders.IndexFlag, (std::array<uint16_t, 4>{1, 0, 0, 0}));
    // Recipes hold field numbers counted from 1, not names: city:8 is the third field, CODE:6 the
    // first. The pieces add up to the key length, 8 + 6 = 14.
    EXPECT_EQ(orders.recipes[0], (KeyRecipe{{3, 8}, {1, 6}}));
    EXPECT_TRUE(orders.recipes[1].empty());
    EXPECT_EQ(orders.recipes[2], (KeyRecipe{{1, 10}}));
    // No statement of the layout sets this; a described data file is active by itself.
    EXPECT_TRUE(orders.FileActive);
    const DataFileLayout& chosen = tables.fileSet[1];
    // The file * entry has a name of blanks, not an empty one, and so have its indexes, with one
    // blank fewer.
    EXPECT_EQ(chosen.dataName.Str(), "        ");
    EXPECT_EQ(chosen.indexNames[0].Str(), "       ");
    // A record length is enough for a data file; fields and indexes may be left out.
    EXPECT_TRUE(chosen.fieldTable.fields.empty());
    // The addresses are compared, so the entry itself must come back and not an equal copy.
    // OTHER.BLF has no entry and falls to the unnamed one.
    EXPECT_EQ(LayoutForDataFile(tables, "other.blf"), &tables.fileSet[1]);
}

// The comparison goes from tables to text and back to tables, so the writer may change its spacing
// without breaking the round trip; only the three lines searched for at the end fix the spelling.
TEST(LayoutFile, WhatTheWriterWritesReadsBackToTheSameTables) {
    GeneratedTables builtIn = ThisBuildTables();
    GeneratedTables other;
    std::string error;
    // substr(7) drops the seven characters of "file *" and its line end, so Base's fields hang on
    // ORDERS instead. The two index lines then still belong to ORDERS, with the first slot empty
    // and the second in use, and the second Base adds the unnamed data file.
    ASSERT_TRUE(ParseLayout("requires-parent yes\nfile ORDERS\n" + Base.substr(7) +
                                "index none\nindex 9 no CITY:9\n" + Base,
                            "L.LAY", other, error))
        << error;
    for (const GeneratedTables& tables : {builtIn, other}) {
        std::string text = LayoutText(tables);
        GeneratedTables back;
        // Reading into fresh tables means nothing can match merely because it was there before.
        ASSERT_TRUE(ParseLayout(text, "OUT.LAY", back, error)) << error << "\n" << text;
        EXPECT_EQ(back, tables) << text;
    }
    // The built-in description as a person reads it.
    const std::string text = LayoutText(builtIn);
    // The line ends on both sides of the searched text pin a whole line, so extra text before or
    // after it would fail.
    EXPECT_NE(text.find("\nfile *\nrecord-length 255\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nfield FIELD12 N    \"####.##\"       127    8\n"), std::string::npos)
        << text;
    // The pieces are written in recipe order, not field order: 8 characters of FIELD2, then 3 of
    // FIELD1, 11 in all.
    EXPECT_NE(text.find("\nindex  11 yes   FIELD2:8 FIELD1:3\n"), std::string::npos) << text;
}

}  // namespace
