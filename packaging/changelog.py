#!/usr/bin/env python3
"""CHANGELOG.md as the package needs it.

  changelog.py CHANGELOG.md --version V --debian OUT --maintainer "NAME <MAIL>"
      the Debian changelog (debian/changelog of the source package, which
      scripts/package writes from CHANGELOG.md)
  changelog.py CHANGELOG.md --version V --metainfo TEMPLATE OUT
      TEMPLATE with its @RELEASES@ line replaced by the <release> elements

Both refuse a changelog whose newest version is not V, the project's
version, so a release is never packaged without its entry.
"""
import argparse
import datetime
import re
import sys
import textwrap
from xml.sax.saxutils import escape

HEADING = re.compile(r"^## (\d+(?:\.\d+)*) - (\d{4}-\d{2}-\d{2})\s*$")


def parse(path):
    """[(version, date, [item, ...]), ...] newest first."""
    versions = []
    item = None
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        heading = HEADING.match(line)
        if heading:
            date = datetime.date.fromisoformat(heading.group(2))
            versions.append((heading.group(1), date, []))
            item = None
        elif line.startswith("## "):
            sys.exit(f"{path}:{number}: a version heading is '## VERSION - YYYY-MM-DD'")
        elif not versions:
            continue  # the file's own introduction
        elif line.startswith("- "):
            item = [line[2:].strip()]
            versions[-1][2].append(item)
        elif line.startswith("  ") and item is not None:
            item.append(line.strip())
        elif line.strip():
            sys.exit(f"{path}:{number}: expected a '- ' item or its indented continuation")
        else:
            item = None
    for version, _, items in versions:
        if not items:
            sys.exit(f"{path}: version {version} lists no change")
    return [(v, d, [" ".join(i) for i in items]) for v, d, items in versions]


def debian(versions, maintainer):
    entries = []
    for version, date, items in versions:
        lines = [f"lumoloader ({version}) unstable; urgency=medium", ""]
        for item in items:
            lines += textwrap.wrap(item, 79, initial_indent="  * ", subsequent_indent="    ",
                                   break_on_hyphens=False, break_long_words=False)
        when = datetime.datetime.combine(date, datetime.time(12), datetime.timezone.utc)
        lines += ["", f" -- {maintainer}  {when.strftime('%a, %d %b %Y %H:%M:%S %z')}"]
        entries.append("\n".join(lines) + "\n")
    return "\n".join(entries)


def releases(versions, indent):
    out = []
    for version, date, items in versions:
        out.append(f'{indent}<release version="{version}" date="{date.isoformat()}">')
        out.append(f"{indent}  <description>")
        out.append(f"{indent}    <ul>")
        out += [f"{indent}      <li>{escape(item)}</li>" for item in items]
        out.append(f"{indent}    </ul>")
        out.append(f"{indent}  </description>")
        out.append(f"{indent}</release>")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("changelog")
    parser.add_argument("--version", required=True)
    parser.add_argument("--debian")
    parser.add_argument("--maintainer")
    parser.add_argument("--metainfo", nargs=2, metavar=("TEMPLATE", "OUT"))
    args = parser.parse_args()
    versions = parse(args.changelog)
    if not versions or versions[0][0] != args.version:
        newest = versions[0][0] if versions else "none"
        sys.exit(f"{args.changelog}: the newest version is {newest}, the project's is "
                 f"{args.version}: add its entry")
    if args.debian:
        if not args.maintainer:
            sys.exit("--debian needs --maintainer")
        open(args.debian, "w", encoding="utf-8").write(debian(versions, args.maintainer))
    if args.metainfo:
        template, out = args.metainfo
        lines = []
        for line in open(template, encoding="utf-8"):
            if line.strip() == "@RELEASES@":
                lines.append(releases(versions, line[:len(line) - len(line.lstrip())]) + "\n")
            else:
                lines.append(line)
        open(out, "w", encoding="utf-8").write("".join(lines))


if __name__ == "__main__":
    main()
