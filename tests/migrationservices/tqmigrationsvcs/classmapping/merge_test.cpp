// Tests of the merge rules of the mapping store, its copies and its failure guarantee.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "allocation_failure.h"
#include "classmapping/revision_mapping.h"
#include "store_builder.h"
#include "test_support.h"

namespace {

using tq::test::U8;

CNameString Name(const OLECHAR* text) {
    return CNameString(text);
}

// The whole store as one line of text, so that expectations read like the mapping files.
std::string Text(const CNameString& name) {
    return name.IsAbsent() ? "<absent>" : U8(name.View());
}

std::string Describe(const CNameList& names) {
    std::string text;
    for (const CNameString& name : names) {
        text += (text.empty() ? "" : ",") + Text(name);
    }
    return text;
}

std::string Describe(const std::vector<COptionMapping>& options) {
    std::string text;
    for (const COptionMapping& option : options) {
        text += " opt " + Text(option.Option) + ">" + Text(option.MapsTo);
    }
    return text;
}

std::string Describe(const std::vector<CRouteMapping>& routes) {
    std::string text;
    for (const CRouteMapping& route : routes) {
        text += " [" + Text(route.Route) + ">" + Text(route.MapsTo);
        if (route.OfClass.IsPresent()) {
            text += " of " + Text(route.OfClass);
        }
        text += Describe(route.OptionMappings) + "]";
    }
    return text;
}

std::string Describe(const std::vector<CClassMapping>& classes) {
    std::string text;
    for (const CClassMapping& mapping : classes) {
        text += " {" + Text(mapping.ClassName) + ">" + Text(mapping.MapsTo);
        if (mapping.SuperClasses.Count() > 0) {
            text += " sup " + Describe(mapping.SuperClasses);
        }
        text += Describe(mapping.RouteMappings);
        if (mapping.Scripts.Count() > 0) {
            text += " scripts " + Describe(mapping.Scripts);
        }
        if (!mapping.DuplicateRouteMappings.empty()) {
            text += " dup" + Describe(mapping.DuplicateRouteMappings);
        }
        text += "}";
    }
    return text;
}

std::string Describe(const std::vector<CEnumMapping>& enums) {
    std::string text;
    for (const CEnumMapping& mapping : enums) {
        text += " <" + Text(mapping.EnumName) + ">" + Text(mapping.MapsTo) +
                Describe(mapping.OptionMappings) + ">";
    }
    return text;
}

std::string Describe(const CRevisionStore& store) {
    std::string text;
    for (const CRevisionMapping& revision : store) {
        text += Text(revision.VersionName) + ":" + Describe(revision.ClassMappings) +
                Describe(revision.EnumMappings);
        if (!revision.DuplicateClassMappings.empty()) {
            text += " dupclasses" + Describe(revision.DuplicateClassMappings);
        }
        if (!revision.DuplicateEnumMappings.empty()) {
            text += " dupenums" + Describe(revision.DuplicateEnumMappings);
        }
        text += "\n";
    }
    return text;
}

using tq::test::RouteClause;

// A Class statement, its superclasses first, the way the mapping files write them.
void Class(CRevisionStore& store, const OLECHAR* version, const OLECHAR* class_name,
           const OLECHAR* maps_to, const std::vector<const OLECHAR*>& superclasses = {},
           const std::vector<RouteClause>& routes = {}) {
    tq::test::AddClass(store, version, class_name, maps_to, routes, superclasses);
}

void Enum(CRevisionStore& store, const OLECHAR* version, const OLECHAR* enum_name,
          const OLECHAR* maps_to,
          std::vector<std::pair<const OLECHAR*, const OLECHAR*>> options = {}) {
    CRevisionMapping& revision = store[FindOrAddRevision(store, Name(version))];
    std::optional<CEnumTarget> target = MergeEnumMapping(revision, Name(enum_name), Name(maps_to));
    if (!target) {
        return;
    }
    for (const auto& [option, option_maps_to] : options) {
        MergeOptionMapping(*target, Name(option), Name(option_maps_to));
    }
    FinishEnumMapping(revision, *target);
}

void Script(CRevisionStore& store, const OLECHAR* version, const OLECHAR* script,
            std::vector<const OLECHAR*> classes) {
    CRevisionMapping& revision = store[FindOrAddRevision(store, Name(version))];
    for (const OLECHAR* class_name : classes) {
        ApplyScript(revision, Name(script), Name(class_name));
    }
}

TEST(RevisionStoreTest, OneRevisionPerVersionNameInOrderOfFirstAppearance) {
    CRevisionStore store;
    EXPECT_EQ(FindOrAddRevision(store, Name(OLESTR("v1"))), 0U);
    EXPECT_EQ(FindOrAddRevision(store, Name(OLESTR("v2"))), 1U);
    EXPECT_EQ(FindOrAddRevision(store, Name(OLESTR("V1"))), 0U);
    EXPECT_EQ(store.size(), 2U);
    EXPECT_EQ(FindRevision(store, Name(OLESTR("v2"))), std::optional<std::size_t>(1));
    EXPECT_EQ(FindRevision(store, Name(OLESTR("v3"))), std::nullopt);
    EXPECT_EQ(U8(store[0].VersionName.View()), "v1");
    ClearRevisions(store);
    EXPECT_TRUE(store.empty());
}

TEST(MergeTest, StatementsCombineAsTheDuplicateRulesSay) {
    struct Case {
        const char* Name;
        std::function<void(CRevisionStore&)> Statements;
        const char* Expected;
    };
    const Case cases[] = {
        {"same class twice, later letter case wins",
         [](CRevisionStore& s) {
             Class(s, OLESTR("v"), OLESTR("A"), OLESTR("B"));
             Class(s, OLESTR("v"), OLESTR("a"), OLESTR("b"));
         },
         "v: {A>b}\n"},
        {"a different new name is filed as a duplicate with its own clauses",
         [](CRevisionStore& s) {
             Class(s, OLESTR("v"), OLESTR("A"), OLESTR("B"), {OLESTR("S1")},
                   {{OLESTR("x"), OLESTR("y")}});
             Class(s, OLESTR("v"), OLESTR("A"), OLESTR("C"), {OLESTR("S2")},
                   {{OLESTR("p"), OLESTR("q")}});
         },
         "v: {A>B sup S1 [x>y]} dupclasses {A>C sup S2 [p>q]}\n"},
        {"an empty new name maps the class to itself",
         [](CRevisionStore& s) { Class(s, OLESTR("v"), OLESTR("A"), OLESTR("")); }, "v: {A>A}\n"},
        {"the same class and new name merges superclasses and routes",
         [](CRevisionStore& s) {
             Class(s, OLESTR("v"), OLESTR("A"), OLESTR("B"), {OLESTR("S1")},
                   {{OLESTR("x"), OLESTR("y")}});
             Class(s, OLESTR("v"), OLESTR("A"), OLESTR("B"), {OLESTR("S1")},
                   {{OLESTR("p"), OLESTR("q")}});
         },
         "v: {A>B sup S1,S1 [x>y] [p>q]}\n"},
        {"a second route clause with the same new route updates OfClass and merges options",
         [](CRevisionStore& s) {
             Class(
                 s, OLESTR("v"), OLESTR("A"), OLESTR("B"), {},
                 {{OLESTR("Size"), OLESTR("Length"), OLESTR("C1"), {{OLESTR("r"), OLESTR("red")}}},
                  {OLESTR("size"),
                   OLESTR("LENGTH"),
                   OLESTR("C2"),
                   {{OLESTR("g"), OLESTR("green")}}}});
         },
         "v: {A>B [Size>LENGTH of C2 opt r>red opt g>green]}\n"},
        {"a route clause without OfClass keeps the stored one",
         [](CRevisionStore& s) {
             Class(s, OLESTR("v"), OLESTR("A"), OLESTR("B"), {},
                   {{OLESTR("Size"), OLESTR("Length"), OLESTR("C1")}});
             Class(s, OLESTR("v"), OLESTR("A"), OLESTR("B"), {},
                   {{OLESTR("Size"), OLESTR("Length")}});
         },
         "v: {A>B [Size>Length of C1]}\n"},
        {"a route mapped elsewhere is a duplicate route with its own clauses",
         [](CRevisionStore& s) {
             Class(
                 s, OLESTR("v"), OLESTR("A"), OLESTR("B"), {},
                 {{OLESTR("Size"), OLESTR("Length")},
                  {OLESTR("Size"), OLESTR("Extent"), OLESTR("C"), {{OLESTR("r"), OLESTR("red")}}}});
         },
         "v: {A>B [Size>Length] dup [Size>Extent of C opt r>red]}\n"},
        {"routes with an empty text are not recorded",
         [](CRevisionStore& s) {
             Class(
                 s, OLESTR("v"), OLESTR("A"), OLESTR("B"), {},
                 {{OLESTR(""), OLESTR("y"), OLESTR("C")}, {OLESTR("x"), OLESTR(""), OLESTR("C")}});
         },
         "v: {A>B}\n"},
        {"an option mapped twice keeps its first mapping; the same mapping is respelled",
         [](CRevisionStore& s) {
             Enum(s, OLESTR("v"), OLESTR("E"), OLESTR("F"),
                  {{OLESTR("x"), OLESTR("y")},
                   {OLESTR("X"), OLESTR("z")},
                   {OLESTR("x"), OLESTR("Y")},
                   {OLESTR(""), OLESTR("q")},
                   {OLESTR("q"), OLESTR("")}});
         },
         "v: <E>F opt x>Y>\n"},
        {"enumerations follow the route rule",
         [](CRevisionStore& s) {
             Enum(s, OLESTR("v"), OLESTR("E"), OLESTR("F"), {{OLESTR("a"), OLESTR("b")}});
             Enum(s, OLESTR("v"), OLESTR("e"), OLESTR("f"), {{OLESTR("c"), OLESTR("d")}});
             Enum(s, OLESTR("v"), OLESTR("E"), OLESTR("G"), {{OLESTR("x"), OLESTR("y")}});
             Enum(s, OLESTR("v"), OLESTR("H"), OLESTR(""));
         },
         "v: <E>f opt a>b opt c>d> dupenums <E>G opt x>y>\n"},
        {"scripts create classes without a new name and are listed as often as applied",
         [](CRevisionStore& s) {
             Script(s, OLESTR("v"), OLESTR("S"), {OLESTR("X"), OLESTR("Y"), OLESTR("x")});
         },
         "v: {X><absent> scripts S,S} {Y><absent> scripts S}\n"},
        {"a class first named by a script is mapped only as a duplicate",
         [](CRevisionStore& s) {
             Script(s, OLESTR("v"), OLESTR("S"), {OLESTR("X")});
             Class(s, OLESTR("v"), OLESTR("X"), OLESTR("Z"), {}, {{OLESTR("r"), OLESTR("s")}});
         },
         "v: {X><absent> scripts S} dupclasses {X>Z [r>s]}\n"},
        {"a script for a mapped class joins its scripts",
         [](CRevisionStore& s) {
             Class(s, OLESTR("v"), OLESTR("X"), OLESTR("Z"));
             Script(s, OLESTR("v"), OLESTR("S"), {OLESTR("x")});
         },
         "v: {X>Z scripts S}\n"},
        {"the same version in two files is one revision",
         [](CRevisionStore& s) {
             Class(s, OLESTR("v1"), OLESTR("A"), OLESTR("B"));
             Class(s, OLESTR("v2"), OLESTR("B"), OLESTR("C"));
             Class(s, OLESTR("V1"), OLESTR("D"), OLESTR("E"));
         },
         "v1: {A>B} {D>E}\nv2: {B>C}\n"},
        {"names differing in a non-ASCII letter's case are different classes",
         [](CRevisionStore& s) {
             Class(s, OLESTR("v"), OLESTR("\u00C4"), OLESTR("B"));
             Class(s, OLESTR("v"), OLESTR("\u00E4"), OLESTR("C"));
         },
         "v: {\xC3\x84>B} {\xC3\xA4>C}\n"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        CRevisionStore store;
        test_case.Statements(store);
        EXPECT_EQ(Describe(store), test_case.Expected);
    }
}

TEST(MergeTest, LookupsFindTheFirstEqualName) {
    CRevisionStore store;
    Class(store, OLESTR("v"), OLESTR("A"), OLESTR("B"), {},
          {{OLESTR("Size"), OLESTR("Length"), nullptr, {{OLESTR("r"), OLESTR("red")}}}});
    Enum(store, OLESTR("v"), OLESTR("E"), OLESTR("F"));
    const CRevisionMapping& revision = store[0];
    const CClassMapping* mapping = FindClassMapping(revision, Name(OLESTR("a")));
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(FindClassMapping(revision, CNameString()), nullptr);
    const CRouteMapping* route = FindRouteMappingByText(*mapping, Name(OLESTR("SIZE")));
    ASSERT_NE(route, nullptr);
    EXPECT_NE(FindOptionMapping(*route, Name(OLESTR("R"))), nullptr);
    EXPECT_EQ(FindOptionMapping(*route, Name(OLESTR("g"))), nullptr);
    EXPECT_NE(FindEnumMapping(revision, Name(OLESTR("e"))), nullptr);
    EXPECT_EQ(FindEnumMapping(revision, Name(OLESTR("A"))), nullptr);
}

TEST(StoreCopyTest, CopiesShareNothingWithTheirSource) {
    CRevisionStore source;
    Class(source, OLESTR("v"), OLESTR("A"), OLESTR("B"), {OLESTR("S")},
          {{OLESTR("x"), OLESTR("y"), OLESTR("C"), {{OLESTR("o"), OLESTR("p")}}}});
    Script(source, OLESTR("v"), OLESTR("Run"), {OLESTR("A")});
    const std::string before = Describe(source);

    CRevisionStore copy = source;
    EXPECT_NE(copy[0].ClassMappings[0].ClassName.Get(), source[0].ClassMappings[0].ClassName.Get());
    Class(copy, OLESTR("v"), OLESTR("a"), OLESTR("b"), {OLESTR("T")},
          {{OLESTR("X"), OLESTR("Y"), OLESTR("D"), {{OLESTR("o"), OLESTR("P")}}}});
    Script(copy, OLESTR("v"), OLESTR("Run2"), {OLESTR("A")});
    Class(copy, OLESTR("w"), OLESTR("Q"), OLESTR("R"));
    EXPECT_EQ(Describe(source), before);
    EXPECT_EQ(Describe(copy), "v: {A>b sup S,T [x>Y of D opt o>P] scripts Run,Run2}\nw: {Q>R}\n");

    CRevisionStore assigned;
    Class(assigned, OLESTR("old"), OLESTR("Z"), OLESTR("Z2"));
    assigned = source;
    EXPECT_EQ(Describe(assigned), before);
}

// Every operation either happens whole or leaves the store exactly as it was: each allocation
// the operation makes is made to fail in turn.
TEST(StoreFailureTest, AnOperationThatRunsOutOfMemoryLeavesNoTrace) {
    struct Case {
        const char* Name;
        std::function<void(CRevisionStore&)> Operation;
    };
    const Case cases[] = {
        {"new revision", [](CRevisionStore& s) { FindOrAddRevision(s, Name(OLESTR("new"))); }},
        {"new class",
         [](CRevisionStore& s) {
             MergeClassMapping(s[0], Name(OLESTR("New")), Name(OLESTR("Class")));
         }},
        {"respelled class",
         [](CRevisionStore& s) {
             CClassTarget target = MergeClassMapping(s[0], Name(OLESTR("a")), Name(OLESTR("b")));
             FinishClassMapping(s[0], target);
         }},
        {"duplicate class",
         [](CRevisionStore& s) { Class(s, OLESTR("v"), OLESTR("A"), OLESTR("C")); }},
        {"superclass",
         [](CRevisionStore& s) {
             CClassTarget target = MergeClassMapping(s[0], Name(OLESTR("A")), Name(OLESTR("B")));
             AddSuperClass(target, Name(OLESTR("Base")));
         }},
        {"new route",
         [](CRevisionStore& s) {
             CClassTarget target = MergeClassMapping(s[0], Name(OLESTR("A")), Name(OLESTR("B")));
             MergeRouteMapping(target, Name(OLESTR("New")), Name(OLESTR("Route")));
         }},
        {"duplicate route",
         [](CRevisionStore& s) {
             CClassTarget target = MergeClassMapping(s[0], Name(OLESTR("A")), Name(OLESTR("B")));
             std::optional<CRouteTarget> route =
                 MergeRouteMapping(target, Name(OLESTR("x")), Name(OLESTR("z")));
             SetOfClass(*route, Name(OLESTR("C")));
             FinishRouteMapping(target, *route);
         }},
        {"route option",
         [](CRevisionStore& s) {
             CClassTarget target = MergeClassMapping(s[0], Name(OLESTR("A")), Name(OLESTR("B")));
             std::optional<CRouteTarget> route =
                 MergeRouteMapping(target, Name(OLESTR("x")), Name(OLESTR("y")));
             MergeOptionMapping(*route, Name(OLESTR("new")), Name(OLESTR("option")));
         }},
        {"OfClass",
         [](CRevisionStore& s) {
             CClassTarget target = MergeClassMapping(s[0], Name(OLESTR("A")), Name(OLESTR("B")));
             std::optional<CRouteTarget> route =
                 MergeRouteMapping(target, Name(OLESTR("x")), Name(OLESTR("y")));
             SetOfClass(*route, Name(OLESTR("Other")));
         }},
        {"duplicate enumeration",
         [](CRevisionStore& s) {
             Enum(s, OLESTR("v"), OLESTR("E"), OLESTR("G"), {{OLESTR("a"), OLESTR("b")}});
         }},
        {"script on a new class",
         [](CRevisionStore& s) { ApplyScript(s[0], Name(OLESTR("S")), Name(OLESTR("Fresh"))); }},
        {"script on a known class",
         [](CRevisionStore& s) { ApplyScript(s[0], Name(OLESTR("S")), Name(OLESTR("A"))); }},
        {"assignment",
         [](CRevisionStore& s) {
             CRevisionStore other;
             Class(other, OLESTR("w"), OLESTR("P"), OLESTR("Q"), {OLESTR("R")});
             s = other;
         }},
    };
    CRevisionStore baseline;
    Class(baseline, OLESTR("v"), OLESTR("A"), OLESTR("B"), {OLESTR("S")},
          {{OLESTR("x"), OLESTR("y"), OLESTR("C"), {{OLESTR("o"), OLESTR("p")}}}});
    Enum(baseline, OLESTR("v"), OLESTR("E"), OLESTR("F"));
    const std::string before = Describe(baseline);

    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.Name);
        CRevisionStore expected = baseline;
        test_case.Operation(expected);
        const std::string after = Describe(expected);
        for (std::int64_t failing = 0;; ++failing) {
            CRevisionStore store = baseline;
            bool failed = false;
            {
                tq::test::AllocationFailureScope scope(failing);
                try {
                    test_case.Operation(store);
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
            }
            if (!failed) {
                EXPECT_EQ(Describe(store), after);
                break;
            }
            ASSERT_EQ(Describe(store), before) << "allocation " << failing << " failed";
        }
    }
}

}  // namespace
