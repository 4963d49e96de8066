// Route text: splitting, normalising, the text of a route's later steps, and the rewriting of
// a maps-to text with the route's own indices.
#include "classmapping/route_text.h"

#include "classmapping/query_observer.h"

#include <algorithm>
#include <utility>

namespace tq {

namespace {

constexpr OLECHAR kWildcard[] = OLESTR("*");

// The index of a route at a step, or null when the route has none there (no entry, or an
// absent or empty text).
const CNameString* IndexAt(const RouteParts& parts, std::size_t step) noexcept {
    if (step >= parts.Indices.size() || parts.Indices[step].IsEmpty()) {
        return nullptr;
    }
    return &parts.Indices[step];
}

bool IsWildcard(const RouteParts& parts, std::size_t step) noexcept {
    return step < parts.Indices.size() && NamesEqual(parts.Indices[step], OleStringView(kWildcard));
}

// The step of the pattern's wildcard with the given ordinal, counted in step order.
std::optional<std::size_t> WildcardStep(const RouteParts& pattern, std::size_t ordinal) noexcept {
    std::size_t seen = 0;
    for (std::size_t step = 0; step < pattern.Names.size(); ++step) {
        if (IsWildcard(pattern, step)) {
            if (seen == ordinal) {
                return step;
            }
            ++seen;
        }
    }
    return std::nullopt;
}

bool Contains(const CNameString& text, OLECHAR c) noexcept {
    return text.View().find(c) != OleStringView::npos;
}

bool IsSeparatorOrEnd(OleStringView text, std::size_t next) {
    return next >= text.size() || text[next] == OLESTR('.');
}

void Append(OleString& out, const CNameString& text) {
    out.append(text.View());
}

}  // namespace

namespace {

// The one reading of a route text, shared by the whole split and by the questions about single
// pieces. The sink receives each piece in text order through Name, Index and Tail (nullopt for
// an absent piece); Name returns false to end the reading early.
template <class Sink>
void ScanRoute(OleStringView text, Sink& sink) {
    // The current piece is always the run of characters from `start` to the one being read;
    // npos while there is none.
    constexpr std::size_t kNone = OleStringView::npos;
    std::size_t start = kNone;
    auto take = [&](std::size_t end) {
        std::optional<OleStringView> piece;
        if (start != kNone) {
            piece = text.substr(start, end - start);
        }
        start = kNone;
        return piece;
    };
    auto add = [&](std::size_t at) {
        if (start == kNone) {
            start = at;
        }
    };
    bool in_brackets = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case OLESTR('('):
                if (in_brackets) {
                    add(i);
                } else if (!sink.Name(take(i))) {
                    return;
                }
                break;
            case OLESTR(')'):
                if (in_brackets) {
                    add(i);
                } else {
                    sink.Index(take(i));
                }
                break;
            case OLESTR('.'):
                if (in_brackets) {
                    add(i);
                } else if (start != kNone) {
                    if (!sink.Name(take(i))) {
                        return;
                    }
                    sink.Index(OleStringView());
                }
                break;
            case OLESTR('['):
                if (!sink.Name(take(i))) {
                    return;
                }
                in_brackets = true;
                break;
            case OLESTR(']'):
                sink.Index(take(i));
                in_brackets = false;
                break;
            default:
                add(i);
                break;
        }
    }
    if (start != kNone) {
        sink.Tail(take(text.size()));
    }
}

CNameString NameOf(const std::optional<OleStringView>& piece) {
    return piece ? CNameString(*piece) : CNameString();
}

}  // namespace

RouteParts SplitRoute(const CNameString& route) {
    struct Splitter {
        RouteParts Parts;
        bool Name(const std::optional<OleStringView>& piece) {
            Parts.Names.push_back(NameOf(piece));
            return true;
        }
        void Index(const std::optional<OleStringView>& piece) {
            Parts.Indices.push_back(NameOf(piece));
        }
        void Tail(const std::optional<OleStringView>& piece) { Parts.Tail = NameOf(piece); }
    } splitter;
    ScanRoute(route.View(), splitter);
    return std::move(splitter.Parts);
}

std::optional<RoutePiece> RouteNameAt(const CNameString& route, std::size_t step) noexcept {
    struct Finder {
        std::size_t Wanted = 0;
        std::size_t Seen = 0;
        std::optional<RoutePiece> Found;
        bool Name(const std::optional<OleStringView>& piece) noexcept {
            if (Seen++ == Wanted) {
                Found = RoutePiece{piece};
                return false;
            }
            return true;
        }
        void Index(const std::optional<OleStringView>& /*piece*/) noexcept {}
        void Tail(const std::optional<OleStringView>& /*piece*/) noexcept {}
    } finder{step, 0, std::nullopt};
    ScanRoute(route.View(), finder);
    return finder.Found;
}

RouteShape ShapeOf(const CNameString& route) noexcept {
    struct Counter {
        RouteShape Shape;
        bool Name(const std::optional<OleStringView>& /*piece*/) noexcept {
            ++Shape.Steps;
            return true;
        }
        void Index(const std::optional<OleStringView>& /*piece*/) noexcept {}
        void Tail(const std::optional<OleStringView>& piece) noexcept { Shape.Tail.Text = piece; }
    } counter;
    ScanRoute(route.View(), counter);
    return counter.Shape;
}

bool RoutePiece::Equals(const CNameString& name) const noexcept {
    return Text ? NamesEqual(name, *Text) : name.IsAbsent();
}

OleString NormalizeRoute(OleStringView route) {
    OleString out;
    out.reserve(route.size());
    for (std::size_t i = 0; i < route.size(); ++i) {
        const OLECHAR c = route[i];
        out.push_back(c);
        const std::size_t next = i + 1;
        const bool index_runs_on =
            c == OLESTR(')') && !IsSeparatorOrEnd(route, next) && route[next] != OLESTR(']');
        const bool key_runs_on = c == OLESTR(']') && !IsSeparatorOrEnd(route, next);
        if (index_runs_on || key_runs_on) {
            out.push_back(OLESTR('.'));
        }
    }
    return out;
}

bool IsNumericIndex(const CNameString& index) noexcept {
    if (index.IsEmpty()) {
        return false;
    }
    const OleStringView text = index.View();
    return std::all_of(text.begin(), text.end(),
                       [](OLECHAR c) { return c >= OLESTR('0') && c <= OLESTR('9'); });
}

OleString RouteTextFrom(const RouteParts& parts, std::size_t step) {
    // A separator goes between two pieces of text, never after the last: a route that ends
    // with an indexed step ends with its index.
    OleString out;
    auto separate = [&out]() {
        if (!out.empty()) {
            out.push_back(OLESTR('.'));
        }
    };
    for (std::size_t i = step; i < parts.Names.size(); ++i) {
        const CNameString* index = IndexAt(parts, i);
        if (parts.Names[i].IsEmpty() && index == nullptr) {
            continue;  // a step of neither name nor index ("A[][]") has no text to separate
        }
        separate();
        Append(out, parts.Names[i]);
        if (index != nullptr) {
            out.push_back(OLESTR('('));
            Append(out, *index);
            out.push_back(OLESTR(')'));
        }
    }
    if (!parts.Tail.IsEmpty()) {
        separate();
        Append(out, parts.Tail);
    }
    return out;
}

namespace {

// Writes a maps-to text character by character. The maps-to text's own indices are replaced
// by the route's: in wildcard mode (pattern and maps-to both hold a "*") the n-th wildcard of
// the maps-to receives the route's index at the step of the pattern's n-th wildcard; otherwise
// every indexed step takes over the route's own index at the same step when it is numeric or
// at least three characters long. A separator is held back until the text that follows it is
// written, so that none is left with nothing after it.
class RouteRewriter {
  public:
    RouteRewriter(const CNameString& pattern, const CNameString& maps_to, const RouteParts& route)
        : PatternParts(SplitRoute(pattern)),
          MapsToParts(SplitRoute(maps_to)),
          Route(route),
          Text(maps_to.View()),
          WildcardMode(Contains(pattern, OLESTR('*')) && Contains(maps_to, OLESTR('*'))),
          Observer(ActiveQueryObserver()) {}

    std::optional<OleString> Run(RouteTail tail) {
        // Reading stops at the end of the text or once the last step of the maps-to is done.
        for (Position = 0; Position < Text.size() && Step != MapsToParts.Names.size(); ++Position) {
            if (!Read(Text[Position])) {
                return std::nullopt;
            }
        }
        switch (tail) {
            case RouteTail::MapsTo:
                Write(MapsToParts.Tail.View());
                break;
            case RouteTail::Route:
                Write(Route.Tail.View());
                break;
            case RouteTail::None:
                // The caller appends a remainder, which a held separator comes before.
                WriteHeldSeparator();
                break;
        }
        return std::move(Out);
    }

  private:
    // The route's index at the step of the pattern's next unfilled wildcard. Found is false
    // when the pattern has no wildcard left; Index is null when the route has no index there,
    // which fails the whole rewrite.
    struct Fill {
        bool Found = false;
        const CNameString* Index = nullptr;
        std::size_t Step = 0;  // the route's step the index is at
    };

    // An observer learns which of the route's indices the rewritten route carries.
    void Carried(std::size_t step, const CNameString& index) {
        if (Observer != nullptr) {
            Observer->OnIndexCarried(step, index);
        }
    }

    // False when the rewrite fails.
    bool Read(OLECHAR c) {
        switch (c) {
            case OLESTR('('):
                return InBrackets || OpenParenthesis();
            case OLESTR(')'):
                if (!InBrackets) {
                    CloseParenthesis();
                }
                return true;
            case OLESTR('.'):
                if (!InBrackets) {
                    Separate();
                    ++Step;
                }
                return true;
            case OLESTR('['):
                return InBrackets || OpenBracket();
            case OLESTR(']'):
                CloseBracket();
                return true;
            default:
                if (!InBrackets) {
                    Write(c);
                }
                return true;
        }
    }

    // A separator to write before the next text, if any text follows; one after text only,
    // however many the maps-to has in a row.
    void Separate() noexcept { SeparatorHeld = !Out.empty(); }

    void WriteHeldSeparator() {
        if (SeparatorHeld) {
            Out.push_back(OLESTR('.'));
            SeparatorHeld = false;
        }
    }

    // Writes the text, after the held separator; an empty text writes nothing.
    void Write(OleStringView text) {
        if (!text.empty()) {
            WriteHeldSeparator();
            Out.append(text);
        }
    }
    void Write(OLECHAR c) { Write(OleStringView(&c, 1)); }

    Fill NextWildcard() const {
        Fill fill;
        if (std::optional<std::size_t> at = WildcardStep(PatternParts, Filled)) {
            fill.Found = true;
            fill.Index = IndexAt(Route, *at);
            fill.Step = *at;
        }
        return fill;
    }

    std::size_t Next() const noexcept { return Position + 1; }

    // Moves the reading position onto the next `close` of the text, or past its end.
    void SkipTo(OLECHAR close) {
        const std::size_t found = Text.find(close, Next());
        Position = found == OleStringView::npos ? Text.size() : found;
    }

    void WriteParenthesized(const CNameString& index) {
        Write(OLESTR('('));
        Write(index.View());
        Write(OLESTR(')'));
    }

    bool OpenParenthesis() {
        if (WildcardMode && Next() < Text.size() && Text[Next()] == OLESTR('*')) {
            const Fill fill = NextWildcard();
            if (fill.Found) {
                if (fill.Index == nullptr) {
                    return false;
                }
                WriteParenthesized(*fill.Index);
                Carried(fill.Step, *fill.Index);
                ++Filled;
                Position += 2;  // the "*" and the ")" that follow
            }
            // Without a wildcard of the pattern left, the "(" is dropped and what follows it
            // is written as it stands.
            return true;
        }
        const CNameString* index = Step < Route.Indices.size() ? &Route.Indices[Step] : nullptr;
        if (index != nullptr && IsNumericIndex(*index)) {
            WriteParenthesized(*index);
            Carried(Step, *index);
            SkipTo(OLESTR(')'));
        } else {
            Write(OLESTR('('));
        }
        return true;
    }

    void CloseParenthesis() {
        Write(OLESTR(')'));
        if (!IsSeparatorOrEnd(Text, Next()) && Text[Next()] != OLESTR(']')) {
            Separate();
        }
    }

    bool OpenBracket() {
        if (WildcardMode) {
            return OpenWildcardBracket();
        }
        const CNameString* index = IndexAt(Route, Step);
        if (index != nullptr && IsNumericIndex(*index)) {
            WriteParenthesized(*index);
            Carried(Step, *index);
            SkipTo(OLESTR(']'));
            return true;
        }
        Write(OLESTR('['));
        if (index != nullptr && index->Length() >= 3) {
            // The maps-to's own bracketed text is skipped; its "]" closes the bracket. A shorter
            // index leaves the maps-to's bracketed text to be copied as it comes.
            Write(index->View());
            Carried(Step, *index);
            InBrackets = true;
        }
        return true;
    }

    // The maps-to's bracketed index is written at once, every "*" in it filled from the route.
    bool OpenWildcardBracket() {
        Write(OLESTR('['));
        InBrackets = true;
        if (Step >= MapsToParts.Indices.size()) {
            return true;
        }
        for (OLECHAR index_char : MapsToParts.Indices[Step].View()) {
            if (index_char != OLESTR('*')) {
                Write(index_char);
                continue;
            }
            const Fill fill = NextWildcard();
            if (!fill.Found) {
                Write(index_char);
                continue;
            }
            if (fill.Index == nullptr) {
                return false;
            }
            Write(fill.Index->View());
            Carried(fill.Step, *fill.Index);
            ++Filled;
        }
        return true;
    }

    void CloseBracket() {
        InBrackets = false;
        Write(OLESTR(']'));
        if (!IsSeparatorOrEnd(Text, Next())) {
            Separate();
        }
    }

    const RouteParts PatternParts;
    const RouteParts MapsToParts;
    const RouteParts& Route;
    const OleStringView Text;
    const bool WildcardMode;
    QueryObserver* const Observer;

    OleString Out;
    std::size_t Position = 0;
    std::size_t Step = 0;
    bool InBrackets = false;
    bool SeparatorHeld = false;  // a separator waits for the text that follows it
    std::size_t Filled = 0;      // wildcards of the pattern filled so far
};

}  // namespace

std::optional<OleString> RewriteRoute(const CNameString& pattern, const CNameString& maps_to,
                                      const RouteParts& route, RouteTail tail) {
    return RouteRewriter(pattern, maps_to, route).Run(tail);
}

}  // namespace tq
