#!/bin/sh
# Writes the manual page PAGE, morvane or morvane-COMMAND, to OUT from what
# the built program prints for --help, plus the
# sections a help screen has no room for (SECTIONS, roff files read in
# order). The page is made from the help text at every build, so the two
# cannot drift apart.
#
#   manpage.sh OUT PROGRAM PAGE VERSION [SECTIONS...]
#
# A line ".so FILE" in a sections file takes in FILE, from the same folder,
# ahead of it: the JSON keys are written once for the commands that print
# them.
#
# The help text is read as the command lays it out: a "Usage:" line, a
# description, headings ending in a colon, items whose text starts two
# spaces after their term (deeper lines continue the item), and an
# "Exit status:" paragraph, which moves to its own section.
set -eu
out=$1 program=$2 page=$3 version=$4
shift 4
count=$#
for file; do
  for included in $(sed -n 's/^\.so //p' "$file"); do
    set -- "$@" "$(dirname "$file")/$included"
  done
  set -- "$@" "$file"
done
shift "$count"
command=${page#morvane}
command=${command#-}

# A reproducible date: the package's own when it is built as one.
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)
else
  date=$(date -u +%Y-%m-%d)
fi

overview=$("$program" --help)
if [ -n "$command" ]; then
  help=$("$program" "$command" --help)
else
  help=$overview
fi

# A page half written is removed, so that a failed run leaves nothing that a
# later build would take as made.
trap 'rm -f "$out.tmp"' EXIT
printf '%s\n' "$help" | awk -v command="$command" -v overview="$overview" \
  -v version="$version" -v date="$date" -v quote="'" '
function esc(text) {
  gsub(/\\/, "\\e", text)
  gsub(/-/, "\\-", text)
  return text
}
# A line of text, safe from being read as a request.
function line(text) {
  text = esc(text)
  if (substr(text, 1, 1) == "." || substr(text, 1, 1) == quote) text = "\\&" text
  print text
}
# Option names bold, their arguments italic, as man pages set them.
function term(text,   words, n, i, out, word, name) {
  n = split(text, words, / /)
  out = ""
  for (i = 1; i <= n; i++) {
    word = words[i]
    if (word ~ /^-/) {
      name = word
      sub(/[=\[,].*/, "", name)
      word = "\\fB" esc(name) "\\fR" esc(substr(word, length(name) + 1))
    } else if (word ~ /^[a-z][a-z0-9-]*$/ && i == 1) {
      word = "\\fB" esc(word) "\\fR"
    } else if (word != "") {
      word = "\\fI" esc(word) "\\fR"
    }
    out = out (out == "" ? "" : " ") word
  }
  return out
}
function section(name) {
  if (current != name) print ".SH " name
  current = name
}
function indentOf(text) {
  match(text, /^ */)
  return RLENGTH
}
BEGIN {
  page = command == "" ? "morvane" : "morvane-" command
  ncommands = split("", commands)
  n = split(overview, lines, "\n")
  for (i = 1; i <= n; i++) {
    if (summary == "" && command == "" && i == 2) {
      summary = lines[i]
      sub(/\.$/, "", summary)
      summary = tolower(substr(summary, 1, 1)) substr(summary, 2)
    }
    if (lines[i] ~ /^  [a-z]+  +[^ ]/) {
      split(lines[i], parts, / +/)
      commands[++ncommands] = parts[2]
      if (parts[2] == command) {
        summary = lines[i]
        sub(/^  [a-z]+  +/, "", summary)
      }
    }
  }
  print ".TH " toupper(page) " 1 \"" date "\" \"morvane " version "\" \"User Commands\""
  print ".SH NAME"
  print esc(page) " \\- " esc(summary)
}
# The exit status of the help goes first in its section; the extra
# sections may add to it.
function exitStatus() {
  if (exitText == "") return
  section("EXIT STATUS")
  line(exitText)
  exitText = ""
}
FILENAME != "-" && /^\.so / { next }
FILENAME != "-" {
  exitStatus()
  if ($0 ~ /^\.SH / && substr($0, 5) == current) next
  if ($0 ~ /^\.SH /) current = substr($0, 5)
  print
  next
}
FNR == 1 && /^Usage: / {
  usage = substr($0, 8)
  sub(/ +\(.*\)$/, "", usage)
  print ".SH SYNOPSIS"
  # The program and command words bold, the rest as the help has it.
  n = split(usage, words, / /)
  for (i = 1; i <= n && words[i] ~ /^[a-z]+$/; i++) bold = bold (i > 1 ? " " : "") words[i]
  rest = ""
  for (; i <= n; i++) rest = rest (rest == "" ? "" : " ") words[i]
  print ".B \"" esc(bold) "\""
  line(rest)
  current = "SYNOPSIS"
  next
}
/^Exit status:/ { inExit = 1; exitText = substr($0, 14); next }
inExit && /^[^ ]/ && !/:$/ { exitText = exitText " " $0; next }
{ inExit = 0 }
{ wasText = inText; inText = 0 }
/^$/ { blank = 1; item = 0; next }
# A heading stands after a blank line or a list; a line ending in a colon
# within a paragraph only leads into the next line.
/^[^ ].*:$/ && !wasText && current != "SYNOPSIS" {
  heading = substr($0, 1, length($0) - 1)
  if (heading == "Commands") { section("COMMANDS") }
  else { section("OPTIONS"); print ".SS \"" esc(heading) "\"" }
  blank = 0; item = 0
  next
}
/^ / {
  if (current == "SYNOPSIS") section("DESCRIPTION")
  indent = indentOf($0)
  if (item && indent >= textColumn) {
    text = substr($0, indent + 1)
    # A list inside the item keeps its lines.
    if (text ~ /[^ ]  +[^ ]/) print ".br"
    line(text)
    next
  }
  text = substr($0, indent + 1)
  gap = match(text, /  +/)
  print ".TP"
  if (gap) {
    print term(substr(text, 1, gap - 1))
    line(substr(text, gap + RLENGTH))
    textColumn = indent + gap + RLENGTH - 1
  } else {
    print term(text)
    textColumn = indent + 1
  }
  item = 1; blank = 0
  next
}
{
  if (current == "SYNOPSIS") section("DESCRIPTION")
  else if (item || blank) print ".PP"
  item = 0; blank = 0
  line($0)
  inText = 1
}
END {
  exitStatus()
  print ".SH SEE ALSO"
  if (command == "") {
    for (i = 1; i <= ncommands; i++) printf "\\fBmorvane\\-%s\\fR(1)%s\n", esc(commands[i]), i < ncommands ? "," : ""
  } else {
    print "\\fBmorvane\\fR(1)"
  }
}' - "$@" > "$out.tmp"
mv "$out.tmp" "$out"
