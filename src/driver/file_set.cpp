// Choosing the data file, forming the file set's names, and opening the file set.
#include "driver/file_set.h"

#include "dialogs/file_selection.h"
#include "dialogs/text_helpers.h"
#include "driver/rebuild.h"
#include "driver/run_report.h"
#include "platform/dos_paths.h"
#include "screen/window_file.h"

bool RequiresParent = false;
std::vector<FileSetEntry> FileSet;
PathText DataPath;
bool FileSetOpen = false;
bool FileSetRefused = false;

void UseGeneratedTables(const GeneratedTables& tables) {
    RequiresParent = tables.RequiresParent;
    FileSet.clear();
    for (const DataFileLayout& layout : tables.fileSet) FileSet.emplace_back(layout);
}

ShortStr<255> FileSetPath(const ShortStr<14>& name) {
    return DataPath + name;
}

void ChooseDataFile() {
    // 1-2. The operator picks a ".BLF" file of the data directory (empty on Esc).
    Text mask = DataDirectory + "\\*" + ".BLF";
    Text path = RemoveSpaces(SelectDataFile(mask, 0xB1, 0x0E));
    // 3. Only the name is used; the selection made its directory the data directory.
    ShortStr<67> directory;
    ShortStr<8> name;
    ShortStr<4> extension;
    DosSplitPath(path.Str().c_str(), directory, name, extension);
    // 4. The names of the data file and of all four index files.
    NameFileSet(RemoveSpaces(name));
}

void NameFileSet(const Text& base) {
    TakeLayoutOfChosenFile(base);
    for (FileSetEntry& entry : FileSet) {
        entry.dataName = base + ".BLF";
        for (int j = 1; j <= IndexSlots; ++j) {
            Text indexName = base + ".K";
            indexName.Append(static_cast<uint8_t>('0' + j));
            entry.indexNames[j - 1] = indexName;
        }
    }
}

void OpenFileSet() {
    FileSetOpen = true;
    FileSetRefused = false;
    bool atLeastOne = false;
    for (size_t i = 0; i < FileSet.size(); ++i) {
        FileSetEntry& entry = FileSet[i];
        const int16_t n = static_cast<int16_t>(i + 1);
        if (!FileSetOpen || !entry.FileActive) continue;
        entry.recordLength = entry.fieldTable.recordLength;
        entry.data = new DataFile;
        // A name with nothing before its point (".BLF" after Esc) never names a file, even
        // where the host allows such names.
        if (entry.dataName.At(1) == '.') {
            EngineOk = false;
        } else if (!GuardDataFile(n)) {
            // Refused before anything was created or changed.
            delete entry.data;
            entry.data = nullptr;
            FileSetRefused = true;
            FileSetOpen = false;
            return;
        } else {
            OpenDataFile(*entry.data, FileSetPath(entry.dataName), entry.recordLength);
        }
        FileSetOpen = EngineOk;
        if (FileSetOpen) {
            atLeastOne = true;
            for (int j = 0; j < IndexSlots; ++j) {
                if (!FileSetOpen || entry.KeyLength[j] == 0) continue;
                // Built under a name of its own: the old index file stays until the swap.
                entry.index[j] = new IndexFile;
                CreateIndexFile(*entry.index[j], FileSetPath(TempIndexName(entry, j + 1)),
                                entry.KeyLength[j], entry.IndexFlag[j] != 0);
                FileSetOpen = FileSetOpen && EngineOk;
                if (EngineOk) GiveNewFileOwnership(n, j + 1, entry.index[j]->data.file.handle);
            }
            if (!FileSetOpen) RemoveTemporaryFiles();
        } else {
            // The entry is skipped from now on; its index files are left untouched.
            delete entry.data;
            entry.data = nullptr;
            FileSetOpen = true;
            entry.FileActive = false;
        }
    }
    FileSetOpen = FileSetOpen && atLeastOne;
}

void ReleaseFileSet() {
    // The drop account of the last file goes too: the removed records it keeps with their memo
    // chains have been written to the lost-and-found file, or never will be.
    ReleaseDropAccount();
    for (FileSetEntry& entry : FileSet) {
        delete entry.data;
        entry.data = nullptr;
        for (IndexFile*& index : entry.index) {
            delete index;
            index = nullptr;
        }
    }
}
