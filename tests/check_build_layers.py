#!/usr/bin/env python3
"""Checks that a library sees the headers of what it links and nothing else.

  check_build_layers.py COMPILE_COMMANDS SOURCE sees|refused HEADER

Compiles `#include "HEADER"` with the flags the build uses for SOURCE (a file of the library, from
compile_commands.json): `sees` must compile; `refused` must fail because HEADER is not found.
"""
import json
import shlex
import subprocess
import sys


def main():
    commands, source, expectation, header = sys.argv[1:5]
    entries = [e for e in json.load(open(commands)) if e["file"].endswith("/" + source)]
    if len(entries) != 1:
        sys.exit(f"no single compile command for {source}")
    words = shlex.split(entries[0]["command"])
    compiler, flags = words[0], []
    skip = False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
        elif word not in ("-MD", "-MMD"):
            flags.append(word)
    result = subprocess.run([compiler, *flags, "-fsyntax-only", "-x", "c++", "-"],
                            input=f'#include "{header}"\n', text=True, capture_output=True,
                            cwd=entries[0]["directory"])
    if expectation == "sees":
        if result.returncode != 0:
            sys.exit(f"{source} does not see {header}:\n{result.stderr}")
    elif result.returncode == 0:
        sys.exit(f"{source} sees {header}, against the direction of the links")
    elif f"{header}: No such file or directory" not in result.stderr:
        sys.exit(f"{header} failed to compile for another reason:\n{result.stderr}")
    print(f"{source} {expectation} {header}: ok")


main()
