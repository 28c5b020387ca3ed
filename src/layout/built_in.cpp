// The built-in description: the generated tables of this build.
#include <string>

#include "layout/layout.h"

GeneratedTables ThisBuildTables() {
    GeneratedTables tables;
    tables.RequiresParent = false;

    DataFileLayout entry;
    entry.dataName = "        ";
    for (auto& name : entry.indexNames) name = "       ";
    entry.IndexFlag = {1, 1, 1, 1};
    entry.KeyLength = {20, 12, 5, 11};
    entry.FileActive = true;

    // type, picture, offset, size
    entry.fieldTable.recordLength = 255;
    // clang-format off
    entry.fieldTable.fields = {
        {'C', "U11X", 4, 13},   {'C', "U11X", 17, 13},        {'C', "12X", 30, 13},
        {'M', "68*3", 43, 4},   {'C', "4X", 47, 5},           {'C', "5X", 52, 6},
        {'C', "15X", 58, 16},   {'C', "20S", 74, 21},         {'C', "12X", 95, 13},
        {'C', "12X", 108, 13},  {'N', "5#", 121, 6},          {'N', "####.##", 127, 8},
        {'C', "30S", 135, 31},  {'C', "##/##/####", 166, 9},  {'C', "U19X", 175, 21},
        {'C', "43S", 196, 44},  {'C', "14S", 240, 15},
    };
    // clang-format on
    // The generated tables give fields no names; a layout file names them FIELD1 onwards.
    for (size_t i = 0; i < entry.fieldTable.fields.size(); ++i)
        entry.fieldTable.fields[i].name = "FIELD" + std::to_string(i + 1);
    entry.recipes = {
        KeyRecipe{{16, 20}},
        KeyRecipe{{15, 12}},
        KeyRecipe{{17, 5}},
        KeyRecipe{{2, 8}, {1, 3}},
    };
    tables.fileSet.push_back(entry);
    return tables;
}
