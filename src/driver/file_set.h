// The file set of the run: the description of each data file (layout/layout.h) with its open
// files, the data directory, and the choice and opening of the set. Tests put variant
// descriptions in place with UseGeneratedTables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/index_file.h"
#include "layout/layout.h"

// One data file of the file set: its description with its run-time handles.
struct FileSetEntry : DataFileLayout {
    FileSetEntry() = default;
    explicit FileSetEntry(const DataFileLayout& layout) : DataFileLayout(layout) {}
    // Run time: set by OpenFileSet, released when the files are closed.
    uint16_t recordLength = 0;
    DataFile* data = nullptr;
    std::array<IndexFile*, IndexSlots> index{};
};

// Puts a description in place (the program uses ThisBuildTables).
void UseGeneratedTables(const GeneratedTables& tables);
// Gives back the control blocks of the file set that a run ended inside the engine left open,
// as the end of the process would, for a caller that goes on to run the program again; and
// the drop account of its last file.
void ReleaseFileSet();

extern bool RequiresParent;
extern std::vector<FileSetEntry> FileSet;  // data file n is FileSet[n - 1]
extern PathText DataPath;                  // the data directory with its "\" (unless empty)
extern bool FileSetOpen;
extern bool FileSetRefused;  // OpenFileSet refused a data file before changing anything

// The description of the run: the tables RunProgram was given, the name of their layout file
// (empty for the built-in one), and whether the layout file beside the chosen data file, else
// beside the program, takes their place (no layout was named on the command line or in
// KVLAYOUT).
extern GeneratedTables RunTables;
extern std::string RunLayoutName;
extern bool SearchLayoutAfterChoice;
void KeepRunTables(const GeneratedTables& tables);
// After the choice of `base` (the name without its extension): the layout in force gives the
// file set its one entry, the description of base.BLF. A layout refused here, or one without
// that file, ends the program with ExitCannotStart and its reason on the console.
void TakeLayoutOfChosenFile(const Text& base);

// Lets the operator choose the data file and forms the names of the file set from it.
void ChooseDataFile();
// Names the data file base + ".BLF" and its index files base + ".K1" to ".K4".
void NameFileSet(const Text& base);
// Opens the data files and makes an empty new index file for each index under a name of its
// own; sets FileSetOpen (and FileSetRefused when a data file was refused).
void OpenFileSet();
// DataPath + name, for the engine.
ShortStr<255> FileSetPath(const ShortStr<14>& name);
