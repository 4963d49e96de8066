#!/usr/bin/env python3
"""Turns a command's reference in Markdown into a man page, so that both are one text.

Usage: markdown_to_man.py INPUT.md OUTPUT.1 NAME SECTION VERSION

It knows the Markdown that the references use: headings, paragraphs, bullet lists, fenced
code blocks, tables (kept as preformatted text), inline code, bold, emphasis and links, and
HTML comments, which are dropped. The first level-1 heading gives the page's one-line summary
in NAME; level-2 headings become sections, level-3 headings subsections.
"""

import re
import sys


def escape(text):
    """Escapes what roff would read as its own: backslashes, and a dot or quote that starts
    a line."""
    text = text.replace("\\", "\\e")
    return text


def inline(text):
    text = escape(text)
    # Code first, so that the marks inside it are not read as emphasis.
    pieces = re.split(r"(`[^`]*`)", text)
    out = []
    for piece in pieces:
        if piece.startswith("`") and piece.endswith("`") and len(piece) >= 2:
            out.append("\\fB" + piece[1:-1].replace("-", "\\-") + "\\fR")
            continue
        piece = re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", piece)
        piece = re.sub(r"\*\*([^*]+)\*\*", r"\\fB\1\\fR", piece)
        piece = re.sub(r"(?<![\w*])\*([^*\s][^*]*)\*(?![\w*])", r"\\fI\1\\fR", piece)
        out.append(piece)
    return "".join(out)


def plain(text):
    """A table cell as plain text: the marks of code and emphasis dropped."""
    text = re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", text)
    return text.replace("`", "").replace("**", "")


def console_line(text):
    """A line of an example's commands as a reader would see it: the placeholders and marks
    that the example tests read put in words."""
    text = text.replace("{folder}{/}", "/path/to/").replace("{folder}", "/path/to")
    text = text.replace("{/}", "/").replace("{any}", "...")
    stderr = re.match(r"^\[stderr\]$", text)
    if stderr:
        return "(on standard error:)"
    code = re.match(r"^\[exit (\d+)\]$", text)
    if code:
        return "(exit code " + code.group(1) + ")"
    return text


def line_safe(text):
    """A line of text that roff must not take for a request."""
    if text.startswith(".") or text.startswith("'"):
        return "\\&" + text
    return text


def convert(markdown, name, section, version):
    lines = markdown.splitlines()
    out = []
    summary = name
    index = 0
    paragraph = []

    def flush():
        if paragraph:
            out.append(".PP")
            out.append(line_safe(inline(" ".join(part.strip() for part in paragraph))))
            paragraph.clear()

    in_comment = False
    while index < len(lines):
        line = lines[index]
        index += 1
        if in_comment:
            if "-->" in line:
                in_comment = False
            continue
        stripped = line.strip()
        if stripped.startswith("<!--"):
            flush()
            in_comment = "-->" not in stripped
            continue
        if stripped.startswith("```"):
            flush()
            info = stripped.strip("`~").split()
            console = bool(info) and info[0] == "console"
            named = [word[len("file="):] for word in info if word.startswith("file=")]
            if named:
                out.append(".PP")
                out.append("\\fI" + escape(named[0]) + "\\fR:")
            out.append(".PP")
            out.append(".RS 4")
            out.append(".nf")
            while index < len(lines) and not lines[index].strip().startswith("```"):
                text = lines[index]
                if console:
                    text = console_line(text)
                out.append(line_safe(escape(text)))
                index += 1
            index += 1
            out.append(".fi")
            out.append(".RE")
            continue
        heading = re.match(r"^(#{1,6})\s+(.*)$", line)
        if heading:
            flush()
            level = len(heading.group(1))
            title = heading.group(2).strip()
            if level == 1:
                summary = re.sub(r"`", "", title)
            elif level == 2:
                out.append(".SH " + '"' + inline(title).upper().replace('"', "") + '"')
            else:
                out.append(".SS " + '"' + inline(title).replace('"', "") + '"')
            continue
        if stripped.startswith("|"):
            flush()
            rows = []
            while True:
                if not re.match(r"^\|[\s:|-]+\|$", stripped):
                    rows.append([plain(cell.strip()) for cell in stripped.strip("|").split("|")])
                if index < len(lines) and lines[index].strip().startswith("|"):
                    stripped = lines[index].strip()
                    index += 1
                else:
                    break
            # Each row a paragraph tagged with its first cell, the other cells after it.
            out.append(".PP")
            for row in rows:
                out.append(".TP 4")
                out.append(line_safe(escape(row[0])))
                out.append(line_safe(escape("; ".join(cell for cell in row[1:] if cell))))
            continue
        bullet = re.match(r"^(\s*)[-*]\s+(.*)$", line)
        if bullet:
            flush()
            item = [bullet.group(2)]
            while (
                index < len(lines)
                and lines[index].strip()
                and not re.match(r"^\s*[-*]\s+", lines[index])
                and not lines[index].strip().startswith("```")
                and lines[index].startswith("  ")
            ):
                item.append(lines[index].strip())
                index += 1
            out.append(".IP \\(bu 2")
            out.append(line_safe(inline(" ".join(item))))
            continue
        if not stripped:
            flush()
            continue
        paragraph.append(line)
    flush()

    head = [
        '.TH "{}" "{}" "" "{}" "{}"'.format(name.upper(), section, escape(version), name),
        ".SH NAME",
        "{} \\- {}".format(name, inline(summary.split(":", 1)[-1].strip()
                                       if ":" in summary else summary)),
    ]
    return "\n".join(head + out) + "\n"


def main():
    if len(sys.argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    source, target, name, section, version = sys.argv[1:]
    with open(source, encoding="utf-8") as handle:
        page = convert(handle.read(), name, section, version)
    with open(target, "w", encoding="utf-8") as handle:
        handle.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
