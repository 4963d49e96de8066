// What `tqmigrate check` reports: findings located in the files that a load reads.
#pragma once

#include <string>
#include <vector>

// A place in a file: its path as tqmigrate names it, the line from 1, the column in characters
// from 1 (0 when only the line is known, or the file as a whole when the line is 0 too).
struct FindingLocation {
    std::string File;
    int Line = 0;
    int Column = 0;
};

enum class Severity { Error, Warning, Note };

// Another place that a finding speaks of, and what it is to the finding.
struct RelatedLocation {
    FindingLocation Where;
    std::string Message;
};

struct Finding {
    FindingLocation Where;
    Severity Level = Severity::Warning;
    // A short stable name of the kind of finding, in lower case with hyphens, which
    // scripts and suppressions can rely on (shown in brackets after the message).
    std::string Name;
    std::string Message;
    // Other places the message speaks of, such as the statement that won a conflict.
    std::vector<RelatedLocation> Related;
};
