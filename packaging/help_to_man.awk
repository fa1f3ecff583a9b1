# Turns one subcommand's --help (CLI11's layout) into man(7) text that man
# fills to the reader's width: the first line and the paragraphs as filled
# text, the usage line in bold, and every two-column list (options,
# positionals, a footer's command list) as tagged paragraphs. A list's
# second column starts where its first entry's does, so a tag with one
# blank before its text ("allow messages the program ...") is still read
# as a tag; a line indented past the tags goes on with the entry above.
# Usage: awk -f help_to_man.awk < HELP

# Escapes a piece of text for roff: backslashes, hyphens as \- (the ASCII
# hyphen-minus of option names), and a leading dot or quote.
function esc(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  if (s ~ /^[.']/) s = "\\&" s
  return s
}

function trim(s) {
  sub(/^[ \t]+/, "", s)
  sub(/[ \t]+$/, "", s)
  return s
}

function end_list() {
  if (in_list) print ".PP"
  in_list = 0
  col = 0
}

NR == 1 { print esc($0); next }

/^Usage: / {
  print ".PP"
  usage = substr($0, 8)
  print "\\fBUsage:\\fR \\fB" esc(usage) "\\fR"
  next
}

# A list's heading ("Options:").
/^[A-Z][a-z]+:$/ {
  end_list()
  print "\\fB" esc($0) "\\fR"
  next
}

/^[ \t]*$/ {
  end_list()
  print ".PP"
  next
}

# A tag line: two blanks, then the tag.
/^  [^ ]/ {
  tag = ""
  body = ""
  if (col > 0 && substr($0, col, 1) == " " && substr($0, col + 1, 1) != " " && length($0) > col) {
    tag = trim(substr($0, 1, col))
    body = trim(substr($0, col + 1))
  } else if (match(substr($0, 3), /  +[^ ]/)) {
    gap = RSTART + 2
    tag = trim(substr($0, 1, gap - 1))
    body = trim(substr($0, gap))
    col = index(substr($0, gap), substr(body, 1, 1)) + gap - 2
  } else {
    tag = trim($0)
  }
  print ".TP"
  print "\\fB" esc(tag) "\\fR"
  if (body != "") print esc(body)
  in_list = 1
  next
}

# Deeper indentation goes on with the entry above.
/^   / {
  if (in_list) { print esc(trim($0)); next }
}

{
  end_list()
  print esc(trim($0))
}
