// The classes root in memory, its text file and the transactions that change that file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tqplatform/automation.h"
#include "tqplatform/oletext.h"

namespace tq::registry {

struct Value {
    OleString Name;
    DWORD Type = REG_NONE;
    std::vector<BYTE> Data;
};

struct Key {
    OleString Name;
    // In the order they were first set, which is the order they are listed in.
    std::vector<Value> Values;
    // Kept in listing order: by name, letters compared as capitals.
    std::vector<Key> Subkeys;

    Key* FindSubkey(OleStringView name) noexcept;
    const Key* FindSubkey(OleStringView name) const noexcept;
    // The caller has made sure that no subkey of that name exists.
    Key& AddSubkey(OleStringView name);
    bool RemoveSubkey(OleStringView name) noexcept;

    Value* FindValue(OleStringView name) noexcept;
    const Value* FindValue(OleStringView name) const noexcept;
    bool RemoveValue(OleStringView name) noexcept;
};

// The names of a key's levels below the root, outermost first; empty for the root.
using KeyPath = std::vector<OleString>;

Key* Find(Key& root, const KeyPath& path) noexcept;
const Key* Find(const Key& root, const KeyPath& path) noexcept;

// The file's text: a header line, then one section per key, every key after its parent.
std::string Serialize(const Key& root);
// Strict: a header, line, escape or character that is not of the format, or a file cut
// short, gives false; root then holds nothing to rely on.
bool Parse(std::string_view text, Key& root);

// The state of the store as one read found it. The keys are shared with every other snapshot
// of the same state, and never change.
struct Snapshot {
    std::shared_ptr<const Key> Root;  // never null after Read
    FILETIME Written{};               // the file's modification time; zero while there is no file
};

// ERROR_SUCCESS with the registry as it is now (empty when there is no file yet, or a file of
// no bytes), ERROR_BADDB for a damaged file, or the Win32 code of the error that stopped the
// reading. The file is parsed only when it is not the one that this process last read or
// wrote: a look at its identity tells that, or, for a file changed moments ago, a comparison
// of its text.
LONG Read(Snapshot& snapshot);

// Runs one change as a transaction: under the exclusive lock the current file is read (as Read
// reads it; within a hold, only the first time), the change applied to a copy of its keys and,
// if it succeeded and said that it changed something, the new file written beside the old one
// and renamed over it. The change's own failure is returned as it is, and nothing is written
// then; a change that fails leaves the keys as it found them.
using Change = std::function<LONG(Key& root, bool& changed)>;
LONG Modify(const Change& change);

// Holds the exclusive lock for the calling thread until the matching EndHold, so that the
// changes it makes meanwhile are one transaction to every other process; holds nest.
LONG BeginHold();
void EndHold() noexcept;

}  // namespace tq::registry
