// Tests of the registrar: the script language, its replacements, and what register and
// unregister leave in the classes root.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <tqplatform/oletext.h>

#include "registry_support.h"
#include "server/registrar.h"
#include "test_support.h"

namespace tq {

namespace {

using tq::test::ScratchKey;

std::vector<CRegistrarReplacement> Replacements(OleStringView root) {
    return {{OLESTR("ROOT"), OleString(root)},
            {OLESTR("MODULE"), OLESTR("C:\\Program Files\\O'Brien {x} = s 'y'\\c.dll")},
            {OLESTR("Empty"), OLESTR("")}};
}

TEST(RegistrarParseTest, RejectsMalformedScripts) {
    const char* scripts[] = {
        "HKCR",                          // no block
        "HKCR {",                        // unclosed block
        "HKCR { A = s 'unterminated }",  // unterminated text
        "HKCR { A = x 'y' }",            // unknown value type
        "HKCR { A = s }",                // value without text
        "HKCR { A = d 'twelve' }",       // not a number
        "HKCR { A = d '0x100000000' }",  // beyond 32 bits
        "HKCR { A = s '%Unknown%' }",    // unknown replacement
        "HKCR { A = s '%ROOT' }",        // unclosed replacement
        "HKCR { val A = s 'x' }",        // value of the root itself
        "HKCR { val A s 'x' }",          // value without "="
        "HKCR { NoRemove }",             // flag without a name
        "HKCR { '' }",                   // empty name
        "HKLM { Software }",             // another root
        "HKCR { A } }",                  // stray brace
        "HKCR { %Empty% }",              // a name that replaces to nothing
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        std::vector<CRegistryKey> roots;
        auto replacements = Replacements(OLESTR("X"));
        EXPECT_HR(E_UNEXPECTED,
                  ParseRegistrationScript(tq::Utf8ToUtf16(script), replacements, roots));
        EXPECT_TRUE(roots.empty());
    }
}

TEST(RegistrarParseTest, ReadsFlagsValuesAndReplacementsLiterally) {
    const char* script = R"(
        HKEY_CLASSES_ROOT
        {
            NoRemove %ROOT%
            {
                ForceRemove 'Quoted Name' = s 'It''s %MODULE% 100%%'
                {
                    val Count = d '0x2A'
                    val 'Plain' = d 42
                    Delete Old
                }
                Child
            }
        }
    )";
    std::vector<CRegistryKey> roots;
    auto replacements = Replacements(OLESTR("Scratch"));
    ASSERT_HR(S_OK, ParseRegistrationScript(tq::Utf8ToUtf16(script), replacements, roots));
    ASSERT_EQ(roots.size(), 1u);
    ASSERT_EQ(roots[0].Subkeys.size(), 1u);
    const CRegistryKey& scratch = roots[0].Subkeys[0];
    EXPECT_EQ(tq::Utf16ToUtf8(scratch.Name), "Scratch");
    EXPECT_EQ(scratch.Removal, CRegistryKey::Flag::NoRemove);
    EXPECT_FALSE(scratch.HasDefault);
    ASSERT_EQ(scratch.Subkeys.size(), 2u);

    const CRegistryKey& quoted = scratch.Subkeys[0];
    EXPECT_EQ(tq::Utf16ToUtf8(quoted.Name), "Quoted Name");
    EXPECT_EQ(quoted.Removal, CRegistryKey::Flag::ForceRemove);
    ASSERT_TRUE(quoted.HasDefault);
    // The replacement's quotes and braces stay text: they never end the value.
    EXPECT_EQ(tq::Utf16ToUtf8(quoted.Default.Text),
              "It's C:\\Program Files\\O'Brien {x} = s 'y'\\c.dll 100%");
    ASSERT_EQ(quoted.Values.size(), 2u);
    EXPECT_TRUE(quoted.Values[0].second.IsNumber);
    EXPECT_EQ(quoted.Values[0].second.Number, 42u);
    EXPECT_EQ(quoted.Values[1].second.Number, 42u);
    ASSERT_EQ(quoted.Subkeys.size(), 1u);
    EXPECT_EQ(quoted.Subkeys[0].Removal, CRegistryKey::Flag::Delete);

    EXPECT_EQ(scratch.Subkeys[1].Removal, CRegistryKey::Flag::None);
}

// Registering writes every key and value; force-removed keys lose what was under them;
// unregistering removes what the script owns and keeps what it marks NoRemove.
TEST(RegistrarRunTest, RegisterAndUnregisterRoundTrip) {
    ScratchKey scratch;
    const char* script = R"(
        HKCR
        {
            NoRemove %ROOT%
            {
                Owned = s 'owned value'
                {
                    Sub = s '%MODULE%'
                    {
                        val ThreadingModel = s 'Apartment'
                        val Number = d '7'
                    }
                }
                ForceRemove Forced = s 'forced'
                {
                    Programmable
                }
                NoRemove Shared
                {
                    val Mine = s 'mine'
                    Delete Stale
                }
            }
        }
    )";
    auto replacements = Replacements(scratch.Name());
    OleString text = tq::Utf8ToUtf16(script);

    // Something already there: a stray key under the force-removed one, a foreign value and a
    // stale key under the shared one.
    scratch.SetText(OLESTR("Forced\\Leftover"), nullptr, OLESTR("old"));
    scratch.SetText(OLESTR("Shared"), OLESTR("Foreign"), OLESTR("theirs"));
    scratch.SetText(OLESTR("Shared\\Stale"), nullptr, OLESTR("stale"));

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first registration" : "second registration");
        ASSERT_HR(S_OK, RunRegistrationScript(text, replacements, RegistrationMode::Register));
        EXPECT_EQ(scratch.Text(OLESTR("Owned"), nullptr), "owned value");
        EXPECT_EQ(scratch.Text(OLESTR("Owned\\Sub"), nullptr),
                  "C:\\Program Files\\O'Brien {x} = s 'y'\\c.dll");
        EXPECT_EQ(scratch.Text(OLESTR("Owned\\Sub"), OLESTR("ThreadingModel")), "Apartment");
        EXPECT_EQ(scratch.Number(OLESTR("Owned\\Sub"), OLESTR("Number")), 7u);
        EXPECT_EQ(scratch.Text(OLESTR("Forced"), nullptr), "forced");
        EXPECT_TRUE(scratch.Exists(OLESTR("Forced\\Programmable")));
        EXPECT_FALSE(scratch.Exists(OLESTR("Forced\\Leftover")));
        EXPECT_EQ(scratch.Text(OLESTR("Shared"), OLESTR("Mine")), "mine");
        EXPECT_EQ(scratch.Text(OLESTR("Shared"), OLESTR("Foreign")), "theirs");
        EXPECT_FALSE(scratch.Exists(OLESTR("Shared\\Stale")));
    }

    ASSERT_HR(S_OK, RunRegistrationScript(text, replacements, RegistrationMode::Unregister));
    EXPECT_FALSE(scratch.Exists(OLESTR("Owned")));
    EXPECT_FALSE(scratch.Exists(OLESTR("Forced")));
    EXPECT_TRUE(scratch.Exists(OLESTR("Shared")));
    EXPECT_FALSE(scratch.Text(OLESTR("Shared"), OLESTR("Mine")).has_value());
    EXPECT_EQ(scratch.Text(OLESTR("Shared"), OLESTR("Foreign")), "theirs");
    EXPECT_TRUE(scratch.Exists(OLESTR("")));

    // Unregistering what is not there is no failure.
    EXPECT_HR(S_OK, RunRegistrationScript(text, replacements, RegistrationMode::Unregister));
}

TEST(RegistrarRunTest, AMalformedScriptWritesNothing) {
    ScratchKey scratch;
    auto replacements = Replacements(scratch.Name());
    OleString text = tq::Utf8ToUtf16("HKCR { NoRemove %ROOT% { First = s 'x' } Second = s }");
    EXPECT_HR(E_UNEXPECTED, RunRegistrationScript(text, replacements, RegistrationMode::Register));
    EXPECT_FALSE(scratch.Exists(OLESTR("First")));
}

}  // namespace

}  // namespace tq
