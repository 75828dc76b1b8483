#!/usr/bin/env python3
"""What the package adds to the programs, checked against the programs.

- Each manual page lists exactly the options of its program's --help, and
  has the sections a reader looks for.
- The bash completion of lumoloader-cli, driven through bash and
  bash-completion: its options are those of --help, --port offers
  --list-ports, --baud the speeds --help names, --log-dir folders, file
  arguments *.hex.
- The AppStream metainfo and the desktop entry pass their validators with
  no error and no warning.

  packaging_test.py --man-dir DIR --completion FILE --metainfo FILE
                    --desktop FILE PROGRAM...
"""
import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None

# An option line of a help: "  -h,--help", "  -h, --help", "  --port PORT".
HELP_OPTION = re.compile(r"^ {1,8}(?:(-[A-Za-z0-9]),\s?)?(--?[A-Za-z0-9][A-Za-z0-9-]*)")
OPTION_NAME = re.compile(r"(?:^|[\s,])(--?[A-Za-z0-9][A-Za-z0-9-]*)")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=60, **kwargs)


def help_text(program):
    result = run([program, "--help"])
    assert result.returncode == 0, result.stderr
    return result.stdout


def help_options(program):
    options = set()
    for line in help_text(program).splitlines():
        match = HELP_OPTION.match(line)
        if match:
            options.update(name for name in match.groups() if name)
    return options


def man_source(program):
    path = os.path.join(ARGS.man_dir, os.path.basename(program) + ".1.gz")
    with gzip.open(path, "rt", encoding="utf-8") as page:
        return page.read()


def man_options(source):
    """The options the page's tagged paragraphs (.TP) name in their tags."""
    options = set()
    lines = source.splitlines()
    for before, tag in zip(lines, lines[1:]):
        if before.strip() != ".TP":
            continue
        plain = re.sub(r"\\f[BIRP]", "", tag).replace("\\-", "-")
        if plain.lstrip().startswith("-"):
            options.update(OPTION_NAME.findall(plain))
    return options


def man_sections(source):
    return [line[4:].strip('"') for line in source.splitlines() if line.startswith(".SH ")]


class ManualPages(unittest.TestCase):
    def test_each_page_lists_the_options_of_its_help(self):
        for program in ARGS.programs:
            name = os.path.basename(program)
            with self.subTest(program=name):
                expected = help_options(program)
                self.assertIn("--help", expected)
                self.assertIn("--version", expected)
                self.assertEqual(man_options(man_source(program)), expected)

    def test_each_page_has_its_name_line_exit_statuses_and_environment(self):
        for program in ARGS.programs:
            name = os.path.basename(program)
            with self.subTest(program=name):
                source = man_source(program)
                sections = man_sections(source)
                for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                "SEE ALSO"):
                    self.assertIn(section, sections)
                if name != "lumoloader-sim":
                    self.assertIn("ENVIRONMENT", sections)
                # whatis reads "name \- summary" right after .SH NAME.
                after_name = source.split('.SH NAME\n', 1)[1].splitlines()[0]
                self.assertRegex(after_name, "^" + re.escape(name) + r" \\- ")
                # Whoever builds, the page names no one's own folder.
                self.assertNotIn(os.path.expanduser("~") + "/", source)


COMPLETE = r"""
source /usr/share/bash-completion/bash_completion
source "$1"
shift
COMP_WORDS=(lumoloader-cli "$@")
COMP_CWORD=$#
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
_lumoloader_cli lumoloader-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


class Completion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cli = next(p for p in ARGS.programs if os.path.basename(p) == "lumoloader-cli")
        cls.folder = tempfile.mkdtemp(prefix="lumo-completion-")
        for name in ("a.hex", "B.HEX", "notes.txt"):
            open(os.path.join(cls.folder, name), "w").close()
        os.mkdir(os.path.join(cls.folder, "sub"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def complete(self, *words, ports="/dev/lumo-x:/dev/lumo-y"):
        env = dict(os.environ, LUMOLOADER_PORTS=ports,
                   PATH=os.path.dirname(self.cli) + os.pathsep + os.environ["PATH"])
        result = run(["bash", "-c", COMPLETE, "bash", ARGS.completion, *words],
                     cwd=self.folder, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return sorted(line for line in result.stdout.splitlines() if line)

    def test_options_are_those_of_the_help(self):
        options = help_options(self.cli)
        self.assertIn("--list-ports", options)
        self.assertEqual(self.complete("--"), sorted(o for o in options if o.startswith("--")))
        self.assertEqual(self.complete("-"), sorted(options))
        self.assertEqual(self.complete("--ba"), ["--backup", "--baud"])

    def test_arguments(self):
        baud_line = next(line for line in help_text(self.cli).splitlines() if "--baud" in line)
        # "at least N; the window offers A, B ... and Z": the speeds after "offers".
        speeds = sorted(re.findall(r"\d+", baud_line.split("offers", 1)[1]))
        hex_files = ["B.HEX", "a.hex", "sub"]
        cases = [
            (["--port", ""], ["/dev/lumo-x", "/dev/lumo-y", "Autosearch"]),
            (["--port", "/dev/lumo-y"], ["/dev/lumo-y"]),
            (["--port", "A"], ["Autosearch"]),
            (["--baud", ""], speeds),
            (["--baud", "1"], [s for s in speeds if s.startswith("1")]),
            ([""], hex_files),
            (["--port", "Autosearch", ""], hex_files),
            (["--inspect", ""], hex_files),
            (["--read", ""], hex_files),
            (["--trace", ""], ["B.HEX", "a.hex", "notes.txt", "sub"]),
            (["--log-dir", ""], ["sub"]),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words), expected)


class DesktopFiles(unittest.TestCase):
    def test_metainfo_is_valid(self):
        result = run(["appstreamcli", "validate", "--no-net", ARGS.metainfo])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EW]:")

    def test_desktop_entry_is_valid(self):
        result = run(["desktop-file-validate", ARGS.desktop])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--man-dir", required=True)
    parser.add_argument("--completion", required=True)
    parser.add_argument("--metainfo", required=True)
    parser.add_argument("--desktop", required=True)
    parser.add_argument("programs", nargs="+")
    ARGS, rest = parser.parse_known_args()
    ARGS.programs = [os.path.abspath(p) for p in ARGS.programs]
    ARGS.completion = os.path.abspath(ARGS.completion)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
