// The classes root: keys, values, names, listing and deletion, run against our registry file
// on POSIX and against the real registry under Wine; on POSIX also where the file lives, its
// exact text, damaged files and processes that register at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <tqplatform/regkey.h>

#include "test_support.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using tq::test::U8;

std::string ProcessId() {
#if defined(_WIN32)
    return std::to_string(_getpid());
#else
    return std::to_string(getpid());
#endif
}

std::vector<BYTE> Bytes(OleStringView text) {
    std::vector<BYTE> bytes;
    for (OLECHAR unit : text) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

// Text as a caller stores REG_SZ data: its units and the terminating 0.
std::vector<BYTE> TerminatedBytes(OleStringView text) {
    std::vector<BYTE> bytes = Bytes(text);
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

struct Read {
    LONG Result = -1;
    DWORD Type = REG_NONE;
    std::vector<BYTE> Data;
};

Read Query(HKEY key, const OLECHAR* name) {
    Read read;
    DWORD size = 0;
    read.Result = RegQueryValueExW(key, name, nullptr, &read.Type, nullptr, &size);
    if (read.Result != ERROR_SUCCESS) {
        return read;
    }
    read.Data.resize(size);
    read.Result = RegQueryValueExW(key, name, nullptr, &read.Type, read.Data.data(), &size);
    read.Data.resize(size);
    return read;
}

LONG Set(HKEY key, const OLECHAR* name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

LONG SetText(HKEY key, const OLECHAR* name, OleStringView text) {
    return Set(key, name, REG_SZ, TerminatedBytes(text));
}

LONG Create(HKEY parent, const OleString& path, UniqueRegKey& key, DWORD* disposition = nullptr) {
    return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, key.Put(), disposition);
}

LONG Open(HKEY parent, const OLECHAR* path, UniqueRegKey& key, REGSAM access = KEY_READ) {
    return RegOpenKeyExW(parent, path, 0, access, key.Put());
}

std::vector<OleString> SubkeyNames(HKEY key) {
    std::vector<OleString> names;
    for (DWORD index = 0;; ++index) {
        OLECHAR name[256];
        DWORD length = 256;
        LONG result = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS) {
            EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
            return names;
        }
        names.emplace_back(name, length);
    }
}

struct Listed {
    DWORD Type = REG_NONE;
    std::vector<BYTE> Data;
    friend bool operator==(const Listed& left, const Listed& right) {
        return left.Type == right.Type && left.Data == right.Data;
    }
};

// Every value of a key, by name, as RegEnumValueW lists them.
std::map<OleString, Listed> ListedValues(HKEY key) {
    std::map<OleString, Listed> values;
    for (DWORD index = 0;; ++index) {
        OLECHAR name[512];
        DWORD length = 512;
        BYTE data[512];
        DWORD size = sizeof data;
        DWORD type = REG_NONE;
        LONG result = RegEnumValueW(key, index, name, &length, nullptr, &type, data, &size);
        if (result != ERROR_SUCCESS) {
            EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
            return values;
        }
        values[OleString(name, length)] = Listed{type, std::vector<BYTE>(data, data + size)};
    }
}

// Each test works below a scratch key of its own process, which it removes at the end; on
// POSIX the whole registry is also a file of the test's own.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
#if !defined(_WIN32)
        folder_ = fs::temp_directory_path() /
                  ("tq_registry_" + ProcessId() + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        setenv("TQ_REGISTRY_FILE", (folder_ / "registry").c_str(), 1);
#endif
        scratch_name_ = tq::Utf8ToUtf16("TQPlatformTest." + ProcessId());
        ASSERT_EQ(Create(HKEY_CLASSES_ROOT, scratch_name_, scratch_), ERROR_SUCCESS);
    }
    void TearDown() override {
        scratch_.Reset();
        EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, scratch_name_.c_str()), ERROR_SUCCESS);
#if !defined(_WIN32)
        unsetenv("TQ_REGISTRY_FILE");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
#endif
    }

    HKEY Scratch() const {
        return scratch_.Get();
    }

    OleString scratch_name_;
    UniqueRegKey scratch_;
    fs::path folder_;
};

struct TextCase {
    const char* What;
    OleString Text;
};

const TextCase kAwkwardTexts[] = {
    {"plain", OLESTR("Plain text")},
    {"quotes", OLESTR("say \"hello\" and \"\"")},
    {"line breaks", OLESTR("one\ntwo\r\nthree\r")},
    {"tab and control characters", OLESTR("a\tb\x01\x1F\x7F")},
    {"escape lookalikes", OLESTR("\\n \\u0041 \\\" end\\")},
    {"non-ASCII",
     OLESTR(
         "Gr\u00FC\u00DFe, \u65E5\u672C\u8A9E, \u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC")},
    {"beyond the basic plane", OLESTR("\U0001F600 and \U00010348")},
    {"lone surrogates", OLESTR("x\xD800y\xDC00z")},
    {"lines of the file", OLESTR("\"\nend\nkey \"x\"\nvalue \"\" sz \"\"\n")},
    {"spaces at the ends", OLESTR("  padded  ")},
};

// Key names, value names and text data come back exactly as they went in, whatever they hold.
TEST_F(RegistryTest, AwkwardTextsRoundTrip) {
    for (const TextCase& test : kAwkwardTexts) {
        SCOPED_TRACE(test.What);
        // Backslashes separate key levels, so they only appear in the value names and data.
        OleString key_name = test.Text;
        std::replace(key_name.begin(), key_name.end(), OLESTR('\\'), OLESTR('/'));
        UniqueRegKey key;
        ASSERT_EQ(Create(Scratch(), key_name, key), ERROR_SUCCESS);
        ASSERT_EQ(SetText(key.Get(), test.Text.c_str(), test.Text), ERROR_SUCCESS);

        UniqueRegKey reopened;
        ASSERT_EQ(Open(Scratch(), key_name.c_str(), reopened), ERROR_SUCCESS);
        Read read = Query(reopened.Get(), test.Text.c_str());
        EXPECT_EQ(read.Result, ERROR_SUCCESS);
        EXPECT_EQ(read.Type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(read.Data, TerminatedBytes(test.Text));
        std::map<OleString, Listed> values = ListedValues(reopened.Get());
        ASSERT_EQ(values.size(), 1U);
        EXPECT_EQ(U8(values.begin()->first), U8(test.Text));
    }
    std::vector<OleString> names = SubkeyNames(Scratch());
    EXPECT_EQ(names.size(), std::size(kAwkwardTexts));
    for (const TextCase& test : kAwkwardTexts) {
        OleString key_name = test.Text;
        std::replace(key_name.begin(), key_name.end(), OLESTR('\\'), OLESTR('/'));
        EXPECT_NE(std::find(names.begin(), names.end(), key_name), names.end()) << test.What;
    }
}

struct DataCase {
    const char* What;
    DWORD Type;
    std::vector<BYTE> Data;
};

// Data is kept as the bytes it was given, whatever its type says it should be.
TEST_F(RegistryTest, ValuesOfEveryTypeRoundTrip) {
    const DataCase cases[] = {
        {"text with its terminator", REG_SZ, TerminatedBytes(OLESTR("abc"))},
        {"empty text", REG_SZ, TerminatedBytes(OLESTR(""))},
        {"text of an odd size", REG_SZ, {'a', 0, 'b'}},
        {"text with a zero inside", REG_SZ, TerminatedBytes(OleStringView(OLESTR("be\0fore"), 7))},
        {"no data at all", REG_SZ, {}},
        {"expandable text", REG_EXPAND_SZ, TerminatedBytes(OLESTR("%PATH%;x"))},
        {"number", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"number of three bytes", REG_DWORD, {1, 2, 3}},
        {"bytes", REG_BINARY, {0, 0xFF, 0x22, '\n', 0x5C}},
        {"no bytes", REG_BINARY, {}},
        {"list of texts", REG_MULTI_SZ, TerminatedBytes(OleStringView(OLESTR("a\0bc\0"), 5))},
        {"64-bit number", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"a type of its own", 0x12345, {9, 8, 7}},
    };
    std::map<OleString, Listed> expected;
    for (const DataCase& test : cases) {
        OleString name = tq::Utf8ToUtf16(test.What);
        ASSERT_EQ(Set(Scratch(), name.c_str(), test.Type, test.Data), ERROR_SUCCESS) << test.What;
        expected[name] = Listed{test.Type, test.Data};
    }
    for (const DataCase& test : cases) {
        SCOPED_TRACE(test.What);
        Read read = Query(Scratch(), tq::Utf8ToUtf16(test.What).c_str());
        EXPECT_EQ(read.Result, ERROR_SUCCESS);
        EXPECT_EQ(read.Type, test.Type);
        EXPECT_EQ(read.Data, test.Data);
    }
    EXPECT_TRUE(ListedValues(Scratch()) == expected);
}

TEST_F(RegistryTest, QueryReportsSizesAndMissingValues) {
    ASSERT_EQ(SetText(Scratch(), OLESTR("Text"), OLESTR("hello")), ERROR_SUCCESS);
    DWORD type = REG_NONE;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(Scratch(), OLESTR("Text"), nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 12U);

    BYTE small[4];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(Scratch(), OLESTR("Text"), nullptr, &type, small, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 12U);

    BYTE exact[12];
    size = sizeof exact;
    EXPECT_EQ(RegQueryValueExW(Scratch(), OLESTR("text"), nullptr, nullptr, exact, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(exact, exact + size), TerminatedBytes(OLESTR("hello")));

    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExW(Scratch(), OLESTR("Text"), nullptr, nullptr, exact, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(Scratch(), OLESTR("Text"), &reserved, nullptr, nullptr, &size),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Query(Scratch(), OLESTR("Missing")).Result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegSetValueExW(Scratch(), OLESTR("NoData"), 0, REG_BINARY, nullptr, 4),
              ERROR_NOACCESS);
    EXPECT_EQ(Query(Scratch(), OLESTR("NoData")).Result, ERROR_FILE_NOT_FOUND);
}

// A null name and "" both name the key's default value, which a new key does not have.
TEST_F(RegistryTest, DefaultValue) {
    EXPECT_EQ(Query(Scratch(), nullptr).Result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Query(Scratch(), OLESTR("")).Result, ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(SetText(Scratch(), nullptr, OLESTR("the default")), ERROR_SUCCESS);
    EXPECT_EQ(Query(Scratch(), OLESTR("")).Data, TerminatedBytes(OLESTR("the default")));
    std::map<OleString, Listed> values = ListedValues(Scratch());
    ASSERT_EQ(values.size(), 1U);
    EXPECT_EQ(values.begin()->first, OleString());
    ASSERT_EQ(RegDeleteValueW(Scratch(), OLESTR("")), ERROR_SUCCESS);
    EXPECT_EQ(Query(Scratch(), nullptr).Result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(Scratch(), nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirOwn) {
    UniqueRegKey created;
    DWORD disposition = 0;
    ASSERT_EQ(Create(Scratch(), OLESTR("MixedCase"), created, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    for (const OLECHAR* spelling :
         {OLESTR("mixedcase"), OLESTR("MIXEDCASE"), OLESTR("mIxEdCaSe")}) {
        SCOPED_TRACE(U8(spelling));
        UniqueRegKey opened;
        EXPECT_EQ(Open(Scratch(), spelling, opened), ERROR_SUCCESS);
        UniqueRegKey again;
        EXPECT_EQ(Create(Scratch(), spelling, again, &disposition), ERROR_SUCCESS);
        EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    }
    EXPECT_EQ(SubkeyNames(Scratch()), std::vector<OleString>{OLESTR("MixedCase")});

    ASSERT_EQ(SetText(created.Get(), OLESTR("Name"), OLESTR("first")), ERROR_SUCCESS);
    ASSERT_EQ(SetText(created.Get(), OLESTR("NAME"), OLESTR("second")), ERROR_SUCCESS);
    std::map<OleString, Listed> values = ListedValues(created.Get());
    ASSERT_EQ(values.size(), 1U);
    EXPECT_EQ(U8(values.begin()->first), "Name");
    EXPECT_EQ(Query(created.Get(), OLESTR("name")).Data, TerminatedBytes(OLESTR("second")));
}

TEST_F(RegistryTest, SubkeyPaths) {
    UniqueRegKey deep;
    DWORD disposition = 0;
    ASSERT_EQ(Create(Scratch(), OLESTR("one\\two\\three"), deep, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    ASSERT_EQ(SetText(deep.Get(), OLESTR("Where"), OLESTR("deep")), ERROR_SUCCESS);

    struct Case {
        const OLECHAR* Path;
        LONG Expected;
    };
    const Case cases[] = {
        {OLESTR("one"), ERROR_SUCCESS},
        {OLESTR("one\\two"), ERROR_SUCCESS},
        {OLESTR("ONE\\Two\\three"), ERROR_SUCCESS},
        {OLESTR("one\\two\\three\\"), ERROR_SUCCESS},
        {OLESTR("one\\\\two"), ERROR_SUCCESS},
        {OLESTR("one\\three"), ERROR_FILE_NOT_FOUND},
        {OLESTR("two"), ERROR_FILE_NOT_FOUND},
        {OLESTR("\\one"), ERROR_BAD_PATHNAME},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(U8(test.Path));
        UniqueRegKey key;
        EXPECT_EQ(Open(Scratch(), test.Path, key), test.Expected);
        EXPECT_EQ(static_cast<bool>(key), test.Expected == ERROR_SUCCESS);
    }
    UniqueRegKey from_middle;
    ASSERT_EQ(Open(Scratch(), OLESTR("one\\two"), from_middle), ERROR_SUCCESS);
    UniqueRegKey below_middle;
    ASSERT_EQ(Open(from_middle.Get(), OLESTR("three"), below_middle), ERROR_SUCCESS);
    EXPECT_EQ(Query(below_middle.Get(), OLESTR("Where")).Data, TerminatedBytes(OLESTR("deep")));

    UniqueRegKey again;
    EXPECT_EQ(Create(Scratch(), OLESTR("one\\two\\three"), again, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(Create(Scratch(), OLESTR("\\lead"), again), ERROR_BAD_PATHNAME);
    EXPECT_EQ(Create(Scratch(), OleString(300, OLESTR('n')), again), ERROR_INVALID_PARAMETER);
}

// A null or empty subkey opens the key itself again, as a handle of its own.
TEST_F(RegistryTest, EmptySubkeyOpensTheKeyItself) {
    for (const OLECHAR* subkey : {static_cast<const OLECHAR*>(nullptr), OLESTR("")}) {
        UniqueRegKey same;
        ASSERT_EQ(Open(Scratch(), subkey, same, KEY_ALL_ACCESS), ERROR_SUCCESS);
        EXPECT_NE(same.Get(), Scratch());
        ASSERT_EQ(SetText(same.Get(), OLESTR("Through"), OLESTR("the other handle")),
                  ERROR_SUCCESS);
        EXPECT_EQ(Query(Scratch(), OLESTR("Through")).Data,
                  TerminatedBytes(OLESTR("the other handle")));
        // Wine reports this as a new key; the disposition is left unchecked, the key is not.
        UniqueRegKey created;
        ASSERT_EQ(RegCreateKeyExW(Scratch(), subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, created.Put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(SetText(created.Get(), OLESTR("Created"), OLESTR("too")), ERROR_SUCCESS);
        EXPECT_EQ(Query(Scratch(), OLESTR("Created")).Data, TerminatedBytes(OLESTR("too")));
    }
}

TEST_F(RegistryTest, Enumeration) {
    for (const OLECHAR* name :
         {OLESTR("b"), OLESTR("A"), OLESTR("_x"), OLESTR("C"), OLESTR("a\\deeper")}) {
        UniqueRegKey key;
        ASSERT_EQ(Create(Scratch(), name, key), ERROR_SUCCESS);
    }
    std::vector<OleString> names = SubkeyNames(Scratch());
    std::set<OleString> listed(names.begin(), names.end());
    EXPECT_EQ(names.size(), 4U);
    EXPECT_EQ(listed, (std::set<OleString>{OLESTR("A"), OLESTR("b"), OLESTR("C"), OLESTR("_x")}));

    OLECHAR name[8];
    DWORD length = 2;
    DWORD index =
        static_cast<DWORD>(std::find(names.begin(), names.end(), OLESTR("_x")) - names.begin());
    EXPECT_EQ(RegEnumKeyExW(Scratch(), index, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    length = 3;
    EXPECT_EQ(RegEnumKeyExW(Scratch(), index, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(length, 2U);
    EXPECT_EQ(U8(name), "_x");
    length = 8;
    EXPECT_EQ(RegEnumKeyExW(Scratch(), 4, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    ASSERT_EQ(Set(Scratch(), OLESTR("Number"), REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(SetText(Scratch(), OLESTR("LongerName"), OLESTR("a text of 21 units...")),
              ERROR_SUCCESS);
    ASSERT_EQ(SetText(Scratch(), nullptr, OLESTR("x")), ERROR_SUCCESS);
    std::map<OleString, Listed> values = ListedValues(Scratch());
    EXPECT_EQ(values.size(), 3U);
    EXPECT_EQ(values[OLESTR("Number")].Type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(values[OLESTR("LongerName")].Data, TerminatedBytes(OLESTR("a text of 21 units...")));
    EXPECT_EQ(values[OLESTR("")].Data, TerminatedBytes(OLESTR("x")));

    DWORD subkeys = 0;
    DWORD longest_subkey = 0;
    DWORD value_count = 0;
    DWORD longest_value_name = 0;
    DWORD largest_data = 0;
    ASSERT_EQ(
        RegQueryInfoKeyW(Scratch(), nullptr, nullptr, nullptr, &subkeys, &longest_subkey, nullptr,
                         &value_count, &longest_value_name, &largest_data, nullptr, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 4U);
    EXPECT_EQ(longest_subkey, 2U);
    EXPECT_EQ(value_count, 3U);
    EXPECT_EQ(longest_value_name, 10U);
    EXPECT_EQ(largest_data, 44U);

    // A name that does not fit is not listed; data that does not fit says what it needs.
    OLECHAR value_name[16];
    BYTE data[4];
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    DWORD value_index = 0;
    for (; value_index < 3; ++value_index) {
        length = 16;
        size = 0;
        ASSERT_EQ(RegEnumValueW(Scratch(), value_index, value_name, &length, nullptr, nullptr,
                                nullptr, &size),
                  ERROR_SUCCESS);
        if (U8(OleStringView(value_name, length)) == "LongerName") {
            break;
        }
    }
    length = 10;
    EXPECT_EQ(RegEnumValueW(Scratch(), value_index, value_name, &length, nullptr, &type, nullptr,
                            nullptr),
              ERROR_MORE_DATA);
    length = 16;
    size = sizeof data;
    EXPECT_EQ(
        RegEnumValueW(Scratch(), value_index, value_name, &length, nullptr, &type, data, &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 44U);
    length = 16;
    EXPECT_EQ(RegEnumValueW(Scratch(), 3, value_name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, DeleteKeyOnlyWithoutSubkeys) {
    UniqueRegKey leaf;
    ASSERT_EQ(Create(Scratch(), OLESTR("Parent\\Leaf"), leaf), ERROR_SUCCESS);
    ASSERT_EQ(SetText(leaf.Get(), OLESTR("Value"), OLESTR("x")), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(Scratch(), OLESTR("Parent")), ERROR_ACCESS_DENIED);
    UniqueRegKey still_there;
    EXPECT_EQ(Open(Scratch(), OLESTR("Parent\\Leaf"), still_there), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(Scratch(), OLESTR("parent\\LEAF")), ERROR_SUCCESS);
    UniqueRegKey gone;
    EXPECT_EQ(Open(Scratch(), OLESTR("Parent\\Leaf"), gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(Scratch(), OLESTR("Parent\\Leaf")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(Scratch(), nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(Scratch(), OLESTR("Parent")), ERROR_SUCCESS);
    EXPECT_TRUE(SubkeyNames(Scratch()).empty());
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, OLESTR("")), ERROR_ACCESS_DENIED);
}

// A handle outlives its key: every use of it then says the key was deleted.
TEST_F(RegistryTest, HandleOfADeletedKey) {
    UniqueRegKey doomed;
    ASSERT_EQ(Create(Scratch(), OLESTR("Doomed"), doomed), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(doomed.Get(), OLESTR("")), ERROR_SUCCESS);

    EXPECT_EQ(SetText(doomed.Get(), OLESTR("After"), OLESTR("x")), ERROR_KEY_DELETED);
    EXPECT_EQ(Query(doomed.Get(), OLESTR("After")).Result, ERROR_KEY_DELETED);
    UniqueRegKey child;
    EXPECT_EQ(Open(doomed.Get(), nullptr, child), ERROR_KEY_DELETED);
    EXPECT_EQ(Create(doomed.Get(), OLESTR("Child"), child), ERROR_KEY_DELETED);
    EXPECT_TRUE(SubkeyNames(Scratch()).empty());
    // Closing still works, once.
    HKEY handle = doomed.Detach();
    EXPECT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(handle), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DeleteTree) {
    for (const OLECHAR* path :
         {OLESTR("Tree\\Branch\\Leaf"), OLESTR("Tree\\Other"), OLESTR("Kept")}) {
        UniqueRegKey key;
        ASSERT_EQ(Create(Scratch(), path, key), ERROR_SUCCESS);
        ASSERT_EQ(SetText(key.Get(), OLESTR("Value"), path), ERROR_SUCCESS);
    }
    EXPECT_EQ(RegDeleteTreeW(Scratch(), OLESTR("tree\\branch")), ERROR_SUCCESS);
    UniqueRegKey tree;
    ASSERT_EQ(Open(Scratch(), OLESTR("Tree"), tree, KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(tree.Get()), std::vector<OleString>{OLESTR("Other")});
    EXPECT_EQ(RegDeleteTreeW(Scratch(), OLESTR("Tree\\Branch")), ERROR_FILE_NOT_FOUND);

    // Without a subkey the key's contents go and the key stays.
    ASSERT_EQ(SetText(tree.Get(), OLESTR("Own"), OLESTR("x")), ERROR_SUCCESS);
    for (const OLECHAR* contents : {static_cast<const OLECHAR*>(nullptr), OLESTR("")}) {
        EXPECT_EQ(RegDeleteTreeW(tree.Get(), contents), ERROR_SUCCESS);
        EXPECT_TRUE(SubkeyNames(tree.Get()).empty());
        EXPECT_TRUE(ListedValues(tree.Get()).empty());
        UniqueRegKey reopened;
        EXPECT_EQ(Open(Scratch(), OLESTR("Tree"), reopened), ERROR_SUCCESS);
    }
    UniqueRegKey kept;
    ASSERT_EQ(Open(Scratch(), OLESTR("Kept"), kept), ERROR_SUCCESS);
    EXPECT_EQ(Query(kept.Get(), OLESTR("Value")).Data, TerminatedBytes(OLESTR("Kept")));
}

TEST_F(RegistryTest, RightsOfTheHandle) {
    UniqueRegKey reading;
    ASSERT_EQ(Open(HKEY_CLASSES_ROOT, scratch_name_.c_str(), reading, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(SetText(reading.Get(), OLESTR("Value"), OLESTR("x")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(reading.Get(), OLESTR("Value")), ERROR_ACCESS_DENIED);
    // Creating keys is not limited by the handle's rights.
    UniqueRegKey created;
    EXPECT_EQ(Create(reading.Get(), OLESTR("Created"), created), ERROR_SUCCESS);

    UniqueRegKey writing;
    ASSERT_EQ(Open(HKEY_CLASSES_ROOT, scratch_name_.c_str(), writing, KEY_SET_VALUE),
              ERROR_SUCCESS);
    EXPECT_EQ(SetText(writing.Get(), OLESTR("Value"), OLESTR("x")), ERROR_SUCCESS);
    EXPECT_EQ(Query(writing.Get(), OLESTR("Value")).Result, ERROR_ACCESS_DENIED);
    OLECHAR name[16];
    DWORD length = 16;
    EXPECT_EQ(RegEnumKeyExW(writing.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(Query(reading.Get(), OLESTR("Value")).Data, TerminatedBytes(OLESTR("x")));
}

TEST_F(RegistryTest, HandlesThatAreNotOpen) {
    UniqueRegKey key;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle value that was never handed out
    auto* made_up = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12344));
    EXPECT_EQ(Open(made_up, OLESTR("x"), key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetText(made_up, OLESTR("x"), OLESTR("y")), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(made_up), ERROR_INVALID_HANDLE);
    // The predefined key is never closed.
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, scratch_name_.c_str(), key), ERROR_SUCCESS);
}

#if !defined(_WIN32)
// Where the registry file lives, what it holds and how it behaves are this layer's own.

std::string ReadWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteWhole(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// The names of the files that changes write before they rename them into place
// ("registry.new" and after it a name of the change's own) left in a folder.
std::vector<std::string> LeftTemporaries(const fs::path& folder) {
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("registry.new", 0) == 0) {
            left.push_back(name);
        }
    }
    return left;
}

// Sets or removes environment variables for one test, and puts them back afterwards.
class EnvironmentOverride {
  public:
    EnvironmentOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name); old != nullptr) {
            old_ = old;
        }
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
    ~EnvironmentOverride() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST_F(RegistryTest, TheFileHoldsWhatWasWritten) {
    UniqueRegKey key;
    ASSERT_EQ(Create(Scratch(), OLESTR("Sub \"quoted\""), key), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key.Get(), nullptr, OLESTR("line\nbreak \u00E9")), ERROR_SUCCESS);
    ASSERT_EQ(Set(key.Get(), OLESTR("Count"), REG_DWORD, {42, 0, 0, 0}), ERROR_SUCCESS);
    ASSERT_EQ(Set(key.Get(), OLESTR("Raw"), REG_BINARY, {0x0A, 0xFF}), ERROR_SUCCESS);
    ASSERT_EQ(Set(key.Get(), OLESTR("Odd"), REG_SZ, {'a', 0, 'b'}), ERROR_SUCCESS);
    EXPECT_EQ(ReadWhole(folder_ / "registry"),
              "TQREGISTRY 1\n"
              "key \"TQPlatformTest." +
                  ProcessId() +
                  "\"\n"
                  "key \"TQPlatformTest." +
                  ProcessId() +
                  "\" \"Sub \\\"quoted\\\"\"\n"
                  "value \"\" sz \"line\\nbreak \xC3\xA9\"\n"
                  "value \"Count\" dword 42\n"
                  "value \"Raw\" bytes 3 \"0aff\"\n"
                  "value \"Odd\" bytes 1 \"610062\"\n"
                  "end\n");
    EXPECT_TRUE(fs::exists(folder_ / "registry.lock"));
    EXPECT_EQ(LeftTemporaries(folder_), std::vector<std::string>());
}

// Without TQ_REGISTRY_FILE the file is the user's: under XDG_CONFIG_HOME when that is an
// absolute path, else under HOME; reading alone creates nothing.
TEST_F(RegistryTest, DefaultLocation) {
    struct Case {
        const char* What;
        const char* RegistryFile;
        bool Xdg;
        bool RelativeXdg;
        fs::path Expected;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", nullptr, true, false, "xdg/tqplatform/registry"},
        {"empty TQ_REGISTRY_FILE", "", true, false, "xdg/tqplatform/registry"},
        {"HOME", nullptr, false, false, "home/.config/tqplatform/registry"},
        {"relative XDG_CONFIG_HOME", nullptr, false, true, "home/.config/tqplatform/registry"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.What);
        fs::remove_all(folder_ / "xdg");
        fs::remove_all(folder_ / "home");
        EnvironmentOverride registry_file("TQ_REGISTRY_FILE", test.RegistryFile);
        std::string xdg = (folder_ / "xdg").string();
        EnvironmentOverride config_home(
            "XDG_CONFIG_HOME", test.Xdg ? xdg.c_str() : (test.RelativeXdg ? "relative" : nullptr));
        std::string home = (folder_ / "home").string();
        EnvironmentOverride home_folder("HOME", home.c_str());

        UniqueRegKey key;
        EXPECT_EQ(Open(HKEY_CLASSES_ROOT, OLESTR("Anything"), key), ERROR_FILE_NOT_FOUND);
        EXPECT_FALSE(fs::exists(folder_ / "xdg"));
        EXPECT_FALSE(fs::exists(folder_ / "home"));
        ASSERT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("Anything"), key), ERROR_SUCCESS);
        EXPECT_TRUE(fs::exists(folder_ / test.Expected));
        EXPECT_EQ(fs::status(folder_ / test.Expected.parent_path()).permissions() & fs::perms::all,
                  fs::perms::owner_all);
        EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, OLESTR("Anything")), ERROR_SUCCESS);
    }
}

// Text data is kept byte for byte even without its terminating 0. The platform may count a 0
// that happens to follow the caller's bytes in memory, so this is only checked here.
TEST_F(RegistryTest, TextWithoutTerminatorKeepsItsSize) {
    ASSERT_EQ(Set(Scratch(), OLESTR("Short"), REG_SZ, Bytes(OLESTR("ab"))), ERROR_SUCCESS);
    Read read = Query(Scratch(), OLESTR("Short"));
    EXPECT_EQ(read.Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(read.Data, Bytes(OLESTR("ab")));
}

TEST_F(RegistryTest, OtherRootsAreNotThere) {
    UniqueRegKey key;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        EXPECT_EQ(Open(root, OLESTR("Software"), key), ERROR_INVALID_HANDLE);
        EXPECT_EQ(Create(root, OLESTR("Software"), key), ERROR_INVALID_HANDLE);
    }
}

// A damaged file fails every call that needs it, and stays exactly as it was.
TEST_F(RegistryTest, DamagedFileIsReportedAndLeftAlone) {
    struct Case {
        const char* What;
        std::string Text;
    };
    const Case cases[] = {
        {"another format", "REGEDIT4\n"},
        {"a later version", "TQREGISTRY 2\nend\n"},
        {"cut after the header", "TQREGISTRY 1\n"},
        {"cut inside a line", "TQREGISTRY 1\nkey \"A\"\nvalue \"x\" sz \"ab"},
        {"no final line break", "TQREGISTRY 1\nend"},
        {"after the end", "TQREGISTRY 1\nend\nkey \"A\"\n"},
        {"Windows line breaks", "TQREGISTRY 1\r\nend\r\n"},
        {"unknown line", "TQREGISTRY 1\nkeys \"A\"\nend\n"},
        {"unknown escape", "TQREGISTRY 1\nkey \"A\\q\"\nend\n"},
        {"short \\u escape", "TQREGISTRY 1\nkey \"A\\u12\"\nend\n"},
        {"raw control character", "TQREGISTRY 1\nkey \"A\tB\"\nend\n"},
        {"malformed UTF-8", "TQREGISTRY 1\nkey \"A\xC3\"\nend\n"},
        {"unclosed quote", "TQREGISTRY 1\nkey \"A\nend\n"},
        {"two spaces", "TQREGISTRY 1\nkey  \"A\"\nend\n"},
        {"trailing space", "TQREGISTRY 1\nkey \"A\" \nend\n"},
        {"empty key name", "TQREGISTRY 1\nkey \"\"\nend\n"},
        {"backslash in a key name", "TQREGISTRY 1\nkey \"A\\\\B\"\nend\n"},
        {"child before its parent", "TQREGISTRY 1\nkey \"A\" \"B\"\nend\n"},
        {"key twice", "TQREGISTRY 1\nkey \"A\"\nkey \"a\"\nend\n"},
        {"key twice, apart",
         "TQREGISTRY 1\nkey \"A\"\nkey \"B\"\nkey \"A\" \"C\"\nkey \"a\"\nend\n"},
        {"root twice", "TQREGISTRY 1\nkey\nkey\nend\n"},
        {"value before any key", "TQREGISTRY 1\nvalue \"x\" dword 1\nend\n"},
        {"value twice", "TQREGISTRY 1\nkey \"A\"\nvalue \"x\" dword 1\nvalue \"X\" dword 2\nend\n"},
        {"value twice among many",
         "TQREGISTRY 1\nkey \"A\"\nvalue \"Same\" dword 0\nvalue \"v1\" dword 1\n"
         "value \"v2\" dword 2\nvalue \"v3\" dword 3\nvalue \"v4\" dword 4\nvalue \"v5\" dword 5\n"
         "value \"v6\" dword 6\nvalue \"v7\" dword 7\nvalue \"v8\" dword 8\nvalue \"SAME\" dword "
         "9\n"
         "end\n"},
        {"unknown kind", "TQREGISTRY 1\nkey \"A\"\nvalue \"x\" qword 1\nend\n"},
        {"number too large", "TQREGISTRY 1\nkey \"A\"\nvalue \"x\" dword 4294967296\nend\n"},
        {"number with a sign", "TQREGISTRY 1\nkey \"A\"\nvalue \"x\" dword -1\nend\n"},
        {"leading zero", "TQREGISTRY 1\nkey \"A\"\nvalue \"x\" dword 01\nend\n"},
        {"odd hex", "TQREGISTRY 1\nkey \"A\"\nvalue \"x\" bytes 3 \"abc\"\nend\n"},
        {"not hex", "TQREGISTRY 1\nkey \"A\"\nvalue \"x\" bytes 3 \"zz\"\nend\n"},
        {"missing data", "TQREGISTRY 1\nkey \"A\"\nvalue \"x\" sz\nend\n"},
        {"extra token", "TQREGISTRY 1\nkey \"A\"\nvalue \"x\" dword 1 2\nend\n"},
    };
    const fs::path file = folder_ / "registry";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.What);
        WriteWhole(file, test.Text);
        UniqueRegKey key;
        EXPECT_EQ(Open(HKEY_CLASSES_ROOT, scratch_name_.c_str(), key), ERROR_BADDB);
        EXPECT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("New"), key), ERROR_BADDB);
        EXPECT_EQ(SetText(Scratch(), OLESTR("Value"), OLESTR("x")), ERROR_BADDB);
        EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, scratch_name_.c_str()), ERROR_BADDB);
        EXPECT_EQ(ReadWhole(file), test.Text);
        EXPECT_EQ(LeftTemporaries(folder_), std::vector<std::string>());
    }
    OLECHAR text[256] = {};
    ASSERT_NE(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             ERROR_BADDB, 0, text, 256, nullptr),
              0U);
    EXPECT_EQ(U8(text), "The configuration registry database is corrupt.\r\n");
    // The fixture removes the scratch key from a sound file.
    std::filesystem::remove(file);
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, scratch_name_, scratch_), ERROR_SUCCESS);
}

// A registry path where no regular file stands fails every call at once: a FIFO blocks no
// call, a device is not read to its end. The test run's timeout catches a call that blocks.
TEST_F(RegistryTest, WhatIsNoRegularFileIsRefused) {
    const fs::path fifo = folder_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& path : {fifo, fs::path("/dev/zero"), fs::path("/dev/null")}) {
        SCOPED_TRACE(path.string());
        const EnvironmentOverride registry("TQ_REGISTRY_FILE", path.c_str());
        UniqueRegKey key;
        EXPECT_EQ(Open(HKEY_CLASSES_ROOT, OLESTR("Anything"), key), ERROR_BAD_FILE_TYPE);
        EXPECT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("New"), key), ERROR_BAD_FILE_TYPE);
    }
}

// A file of no bytes at all is a registry that nothing has been written to yet (what `touch` or
// an installer's placeholder leaves): it reads as empty, and the first change writes the whole
// file, header and all, as into a new one.
TEST_F(RegistryTest, AnEmptyFileIsAnEmptyRegistry) {
    const fs::path file = folder_ / "registry";
    WriteWhole(file, "");
    UniqueRegKey key;
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, scratch_name_.c_str(), key), ERROR_FILE_NOT_FOUND);
    UniqueRegKey root;
    ASSERT_EQ(Open(HKEY_CLASSES_ROOT, nullptr, root), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(root.Get()), std::vector<OleString>());
    EXPECT_EQ(ListedValues(root.Get()).size(), 0U);
    EXPECT_EQ(ReadWhole(file), "");

    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("New"), key), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key.Get(), OLESTR("Value"), OLESTR("x")), ERROR_SUCCESS);
    EXPECT_EQ(ReadWhole(file), "TQREGISTRY 1\nkey \"New\"\nvalue \"Value\" sz \"x\"\nend\n");
    // The fixture removes its scratch key, which this file replaced.
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, scratch_name_, scratch_), ERROR_SUCCESS);
}

// A file may list its sections in any order that puts every key after its parent (a person
// may have edited it); its keys are listed in listing order all the same, and the next change
// writes the file in that order.
TEST_F(RegistryTest, SectionsInAnyOrderAreListedInOrder) {
    const fs::path file = folder_ / "registry";
    WriteWhole(file,
               "TQREGISTRY 1\n"
               "key \"b\"\n"
               "value \"x\" dword 1\n"
               "key \"_c\"\n"
               "key \"b\" \"z\"\n"
               "key \"A\"\n"
               "key \"b\" \"Y\"\n"
               "key \"A\" \"y\"\n"
               "end\n");
    UniqueRegKey root;
    ASSERT_EQ(Open(HKEY_CLASSES_ROOT, nullptr, root), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(root.Get()),
              (std::vector<OleString>{OLESTR("A"), OLESTR("b"), OLESTR("_c")}));
    UniqueRegKey b;
    ASSERT_EQ(Open(HKEY_CLASSES_ROOT, OLESTR("B"), b, KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(b.Get()), (std::vector<OleString>{OLESTR("Y"), OLESTR("z")}));
    EXPECT_EQ(Query(b.Get(), OLESTR("x")).Data, (std::vector<BYTE>{1, 0, 0, 0}));
    UniqueRegKey y;
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, OLESTR("a\\Y"), y), ERROR_SUCCESS);

    ASSERT_EQ(Set(b.Get(), OLESTR("x"), REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);
    EXPECT_EQ(ReadWhole(file),
              "TQREGISTRY 1\n"
              "key \"A\"\n"
              "key \"A\" \"y\"\n"
              "key \"b\"\n"
              "value \"x\" dword 2\n"
              "key \"b\" \"Y\"\n"
              "key \"b\" \"z\"\n"
              "key \"_c\"\n"
              "end\n");
    // The fixture removes its scratch key, which this file replaced.
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, scratch_name_, scratch_), ERROR_SUCCESS);
}

// Every name in a folder and what each file there holds; links as where they lead.
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            contents[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            contents[name] = "folder";
        } else {
            contents[name] = ReadWhole(entry.path());
        }
    }
    return contents;
}

// A change writes its new file under a name of its own, made anew: whatever someone has put
// where a temporary file might be expected, at the name such files once had, is neither
// followed, written nor left changed, and nothing outside the registry's folder is touched.
TEST_F(RegistryTest, WhatIsPlantedAtATemporaryNameIsLeftAlone) {
    struct Case {
        const char* What;
        std::function<void(const fs::path& planted, const fs::path& victim)> Plant;
    };
    const Case cases[] = {
        {"a link to a file", [](const fs::path& planted,
                                const fs::path& victim) { fs::create_symlink(victim, planted); }},
        {"a link to where no file is",
         [](const fs::path& planted, const fs::path& victim) {
             fs::create_symlink(victim.parent_path() / "created", planted);
         }},
        {"a second name of a file",
         [](const fs::path& planted, const fs::path& victim) {
             fs::create_hard_link(victim, planted);
         }},
    };
    const fs::path outside = folder_ / "outside";
    const fs::path planted = folder_ / "registry.new";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.What);
        fs::remove_all(outside);
        fs::remove(planted);
        fs::create_directories(outside);
        WriteWhole(outside / "victim", "precious\n");
        test.Plant(planted, outside / "victim");
        const std::map<std::string, std::string> outside_before = FolderContents(outside);
        const std::string planted_before = FolderContents(folder_).at("registry.new");

        ASSERT_EQ(SetText(Scratch(), OLESTR("Value"), tq::Utf8ToUtf16(test.What)), ERROR_SUCCESS);
        EXPECT_EQ(Query(Scratch(), OLESTR("Value")).Data,
                  TerminatedBytes(tq::Utf8ToUtf16(test.What)));
        EXPECT_EQ(FolderContents(outside), outside_before);
        const std::map<std::string, std::string> after = FolderContents(folder_);
        EXPECT_EQ(after.count("registry.new") == 1 ? after.at("registry.new") : "(gone)",
                  planted_before);
        // Only the registry, its lock file, the planted name and the folder outside are there:
        // the change left no file of its own behind.
        std::set<std::string> names;
        for (const auto& [name, content] : after) {
            names.insert(name);
        }
        EXPECT_EQ(names,
                  (std::set<std::string>{"outside", "registry", "registry.lock", "registry.new"}));
        EXPECT_FALSE(fs::is_symlink(folder_ / "registry"));
    }
}

// A registry named by a symbolic link is the file that the link leads to: a change rewrites that
// file, in its own folder, and the link stays as it was. The lock file is beside that file too,
// so that processes which name the registry through the link and by its own name take turns.
TEST_F(RegistryTest, ARegistryNamedByALinkIsChangedWhereItLeads) {
    struct Case {
        const char* What;
        std::string LinkText;  // where folder_/link leads
        bool Hop;              // folder_/hop, a link to real/registry, is made
        bool TargetExists;
    };
    const fs::path real = folder_ / "real";
    const Case cases[] = {
        {"by an absolute path", (real / "registry").string(), false, true},
        {"by a relative path", "real/registry", false, true},
        {"through another link", "hop", true, true},
        {"to a file not made yet", "real/registry", false, false},
    };
    const fs::path link = folder_ / "link";
    const std::string own_file = ReadWhole(folder_ / "registry");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.What);
        fs::remove_all(real);
        fs::remove(link);
        fs::remove(folder_ / "hop");
        fs::create_directories(real);
        if (test.TargetExists) {
            WriteWhole(real / "registry", "TQREGISTRY 1\nkey \"Kept\"\nend\n");
        }
        if (test.Hop) {
            fs::create_symlink("real/registry", folder_ / "hop");
        }
        fs::create_symlink(test.LinkText, link);
        {
            EnvironmentOverride registry_file("TQ_REGISTRY_FILE", link.c_str());
            UniqueRegKey key;
            ASSERT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("Linked"), key), ERROR_SUCCESS);
            ASSERT_EQ(SetText(key.Get(), OLESTR("Value"), tq::Utf8ToUtf16(test.What)),
                      ERROR_SUCCESS);
            EXPECT_EQ(Query(key.Get(), OLESTR("Value")).Data,
                      TerminatedBytes(tq::Utf8ToUtf16(test.What)));
        }
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), test.LinkText);
        EXPECT_EQ(test.Hop, fs::is_symlink(folder_ / "hop"));
        EXPECT_EQ(ReadWhole(real / "registry"),
                  std::string("TQREGISTRY 1\n") + (test.TargetExists ? "key \"Kept\"\n" : "") +
                      "key \"Linked\"\nvalue \"Value\" sz \"" + test.What + "\"\nend\n");
        EXPECT_TRUE(fs::exists(real / "registry.lock"));
        EXPECT_FALSE(fs::exists(folder_ / "link.lock"));
        EXPECT_EQ(LeftTemporaries(real), std::vector<std::string>());
        EXPECT_EQ(LeftTemporaries(folder_), std::vector<std::string>());
        EXPECT_EQ(ReadWhole(folder_ / "registry"), own_file);
    }
    // A link that leads back to itself leads to no file: every call says so, and writes nothing.
    fs::remove(link);
    fs::create_symlink("link", link);
    EnvironmentOverride registry_file("TQ_REGISTRY_FILE", link.c_str());
    UniqueRegKey key;
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, OLESTR("Linked"), key), ERROR_TOO_MANY_LINKS);
    EXPECT_EQ(Create(HKEY_CLASSES_ROOT, OLESTR("Linked"), key), ERROR_TOO_MANY_LINKS);
    EXPECT_EQ(fs::read_symlink(link).string(), "link");
    EXPECT_EQ(LeftTemporaries(folder_), std::vector<std::string>());
}

// A registry file that nobody may write is read but never changed: every change is refused as
// access denied, and the file keeps its text and its mode. That holds for root as well, who may
// write any file: the file's own mode says that it is not to be written.
TEST_F(RegistryTest, AReadOnlyFileIsNotChanged) {
    struct Case {
        const char* What;
        fs::perms Mode;
        bool ThroughLink;
    };
    const Case cases[] = {
        {"readable by all", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
         false},
        {"readable by its owner only", fs::perms::owner_read, false},
        {"readable and executable by all",
         fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
         false},
        {"reached through a link", fs::perms::owner_read | fs::perms::group_read, true},
    };
    ASSERT_EQ(SetText(Scratch(), OLESTR("Value"), OLESTR("kept")), ERROR_SUCCESS);
    const fs::path file = folder_ / "registry";
    const fs::path link = folder_ / "link";
    const std::string text = ReadWhole(file);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.What);
        fs::permissions(file, test.Mode);
        fs::remove(link);
        fs::create_symlink("registry", link);
        EnvironmentOverride registry_file("TQ_REGISTRY_FILE",
                                          (test.ThroughLink ? link : file).c_str());
        UniqueRegKey key;
        EXPECT_EQ(Create(Scratch(), OLESTR("New"), key), ERROR_ACCESS_DENIED);
        EXPECT_EQ(SetText(Scratch(), OLESTR("Value"), OLESTR("changed")), ERROR_ACCESS_DENIED);
        EXPECT_EQ(SetText(Scratch(), OLESTR("Other"), OLESTR("added")), ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegDeleteValueW(Scratch(), OLESTR("Value")), ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, scratch_name_.c_str()), ERROR_ACCESS_DENIED);
        EXPECT_EQ(ReadWhole(file), text);
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, test.Mode);
        EXPECT_FALSE(fs::is_symlink(file));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(LeftTemporaries(folder_), std::vector<std::string>());
        // Reading needs no change: existing keys open, values read, a change that changes
        // nothing is no change.
        EXPECT_EQ(Query(Scratch(), OLESTR("Value")).Data, TerminatedBytes(OLESTR("kept")));
        EXPECT_EQ(Create(HKEY_CLASSES_ROOT, scratch_name_, key), ERROR_SUCCESS);
        EXPECT_EQ(SetText(Scratch(), OLESTR("Value"), OLESTR("kept")), ERROR_SUCCESS);
    }
    fs::remove(link);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(SetText(Scratch(), OLESTR("Value"), OLESTR("changed")), ERROR_SUCCESS);
}

// What another process or a person changes in the registry file is what the next call sees,
// however little of the file's size and times the change moved.
class OutsideChangeTest : public RegistryTest {
  protected:
    fs::path File() const { return folder_ / "registry"; }

    // The file's text with the value's "old" changed to the given text.
    std::string ChangedText(const std::string& text) const {
        std::string whole = ReadWhole(File());
        const std::string old_value = R"(value "Value" sz "old")";
        const std::size_t place = whole.find(old_value);
        EXPECT_NE(place, std::string::npos) << whole;
        return place == std::string::npos
                   ? whole
                   : whole.replace(place, old_value.size(), R"(value "Value" sz ")" + text + "\"");
    }

    void RewriteKeepingTheTime(const std::string& text) const {
        const fs::file_time_type written = fs::last_write_time(File());
        WriteWhole(File(), ChangedText(text));
        fs::last_write_time(File(), written);
    }
};

TEST_F(OutsideChangeTest, IsSeenByTheNextCall) {
    struct Case {
        const char* What;
        std::string Expected;
        std::function<void()> Change;
    };
    const Case cases[] = {
        {"another process set the value", "new",
         [this] {
             pid_t child = fork();
             ASSERT_GE(child, 0);
             if (child == 0) {
                 _exit(SetText(Scratch(), OLESTR("Value"), OLESTR("new")) == ERROR_SUCCESS ? 0 : 1);
             }
             int status = 0;
             ASSERT_EQ(waitpid(child, &status, 0), child);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         }},
        {"rewritten in place, to another size", "newer",
         [this] { WriteWhole(File(), ChangedText("newer")); }},
        {"rewritten in place, to the same size and modification time", "new",
         [this] { RewriteKeepingTheTime("new"); }},
        {"replaced by another file of the same size", "new",
         [this] {
             WriteWhole(folder_ / "other", ChangedText("new"));
             fs::rename(folder_ / "other", File());
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.What);
        ASSERT_EQ(SetText(Scratch(), OLESTR("Value"), OLESTR("old")), ERROR_SUCCESS);
        EXPECT_EQ(Query(Scratch(), OLESTR("Value")).Data, TerminatedBytes(OLESTR("old")));
        test.Change();
        EXPECT_EQ(Query(Scratch(), OLESTR("Value")).Data,
                  TerminatedBytes(tq::Utf8ToUtf16(test.Expected)));
        UniqueRegKey reopened;
        ASSERT_EQ(Open(HKEY_CLASSES_ROOT, scratch_name_.c_str(), reopened), ERROR_SUCCESS);
        EXPECT_EQ(Query(reopened.Get(), OLESTR("Value")).Data,
                  TerminatedBytes(tq::Utf8ToUtf16(test.Expected)));
    }
}

// A file that has not changed for a while is known by its identity alone; a rewrite of the same
// size that puts the modification time back still shows in the time of the file's last change.
// The wait is the time after which a file counts as settled.
TEST_F(OutsideChangeTest, IsSeenInAFileThatHadSettled) {
    ASSERT_EQ(SetText(Scratch(), OLESTR("Value"), OLESTR("old")), ERROR_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(Query(Scratch(), OLESTR("Value")).Data, TerminatedBytes(OLESTR("old")));
    RewriteKeepingTheTime("new");
    EXPECT_EQ(Query(Scratch(), OLESTR("Value")).Data, TerminatedBytes(OLESTR("new")));
}

// Threads of one process that change the registry while others read it lose none of each
// other's changes, and every read finds a whole state of it.
TEST_F(RegistryTest, ThreadsChangeAndReadAtTheSameTime) {
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 15;
    auto key_path = [this](int writer, int index) {
        return scratch_name_ + tq::Utf8ToUtf16("\\Thread" + std::to_string(writer) + "\\Key" +
                                               std::to_string(index));
    };
    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    threads.reserve(kWriters);
    for (int writer = 0; writer < kWriters; ++writer) {
        threads.emplace_back([&, writer] {
            for (int index = 0; index < kKeysEach; ++index) {
                UniqueRegKey key;
                failures += Create(HKEY_CLASSES_ROOT, key_path(writer, index), key) != 0;
                auto number = static_cast<BYTE>(index);
                failures += Set(key.Get(), OLESTR("Index"), REG_DWORD, {number, 0, 0, 0}) != 0;
            }
        });
    }
    // A reader that holds its key open while the writers change the file under it.
    std::thread reader([&] {
        while (writing) {
            UniqueRegKey scratch;
            failures += Open(HKEY_CLASSES_ROOT, scratch_name_.c_str(), scratch) != 0;
            for (const OleString& name : SubkeyNames(scratch.Get())) {
                failures += name.rfind(OLESTR("Thread"), 0) != 0;
            }
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    writing = false;
    reader.join();
    EXPECT_EQ(failures, 0);
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int index = 0; index < kKeysEach; ++index) {
            SCOPED_TRACE(U8(key_path(writer, index)));
            UniqueRegKey key;
            ASSERT_EQ(Open(HKEY_CLASSES_ROOT, key_path(writer, index).c_str(), key), ERROR_SUCCESS);
            EXPECT_EQ(Query(key.Get(), OLESTR("Index")).Data,
                      (std::vector<BYTE>{static_cast<BYTE>(index), 0, 0, 0}));
        }
    }
}

// Processes that change the registry at the same time lose none of each other's changes.
TEST_F(RegistryTest, ConcurrentWritersKeepEveryChange) {
    constexpr int kProcesses = 6;
    constexpr int kKeysEach = 20;
    auto key_path = [this](int process, int index) {
        return scratch_name_ + tq::Utf8ToUtf16("\\Process" + std::to_string(process) + "\\Key" +
                                               std::to_string(index));
    };
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int index = 0; index < kKeysEach; ++index) {
                UniqueRegKey key;
                failures += Create(HKEY_CLASSES_ROOT, key_path(process, index), key) != 0;
                auto number = static_cast<BYTE>(index);
                failures += Set(key.Get(), OLESTR("Index"), REG_DWORD, {number, 0, 0, 0}) != 0;
                failures += SetText(key.Get(), nullptr,
                                    tq::Utf8ToUtf16("written by " + std::to_string(process))) != 0;
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int process = 0; process < kProcesses; ++process) {
        for (int index = 0; index < kKeysEach; ++index) {
            SCOPED_TRACE(U8(key_path(process, index)));
            UniqueRegKey key;
            ASSERT_EQ(Open(HKEY_CLASSES_ROOT, key_path(process, index).c_str(), key),
                      ERROR_SUCCESS);
            EXPECT_EQ(Query(key.Get(), OLESTR("Index")).Data,
                      (std::vector<BYTE>{static_cast<BYTE>(index), 0, 0, 0}));
            EXPECT_EQ(Query(key.Get(), nullptr).Data,
                      TerminatedBytes(tq::Utf8ToUtf16("written by " + std::to_string(process))));
        }
    }
    UniqueRegKey first_child;
    ASSERT_EQ(Open(Scratch(), OLESTR("Process0"), first_child), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(first_child.Get()).size(), static_cast<std::size_t>(kKeysEach));
    EXPECT_EQ(LeftTemporaries(folder_), std::vector<std::string>());
}
#endif

}  // namespace
