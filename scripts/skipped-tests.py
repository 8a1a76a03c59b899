#!/usr/bin/env python3
"""Lists what a ctest run skipped, and why, from its JUnit file (ctest --output-junit).

Two kinds of skip are listed, one line each:
- a test ctest counts as skipped (it ended with its SKIP_RETURN_CODE, or its
  output matched SKIP_REGULAR_EXPRESSION), with the last line it printed,
  where the tests here say why;
- a QTest function or row that called QSKIP inside a test that ran, with
  QSKIP's message.
Prints "skipped: none" when nothing was skipped.
"""
import re
import sys
import xml.etree.ElementTree as ET

# QTest's line for a skip: "SKIP   : Class::function(row) message". The row
# may hold brackets of its own; the message seldom does.
QSKIP = re.compile(r"^SKIP\s+:\s+(\S+::.+\))(?: (.*))?$")


def last_line(text):
    lines = [line.strip() for line in (text or "").splitlines() if line.strip()]
    return lines[-1] if lines else "(it printed nothing)"


def main(path):
    lines = []
    for case in ET.parse(path).getroot().iter("testcase"):
        name = case.get("name")
        output = case.findtext("system-out") or ""
        skipped = case.find("skipped")
        if skipped is not None and (skipped.get("message") or "").startswith("SKIP_"):
            lines.append(f"  skipped: {name}: {last_line(output)}")
            continue
        for line in output.splitlines():
            match = QSKIP.match(line.strip())
            if match:
                lines.append(f"  skipped: {name}: {match.group(1)}: {match.group(2) or '(no reason given)'}")
    print("\n".join(lines) if lines else "  skipped: none")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: skipped-tests.py JUNIT-FILE")
    main(sys.argv[1])
