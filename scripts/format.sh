#!/usr/bin/env bash
# Formats the project's own C++ sources (engine ui update tests benchmarks fuzz tools) with
# clang-format 14 and the style in .clang-format. Build folders, resources and the framework are
# never touched.
#
#   scripts/format.sh           formats every source file in place
#   scripts/format.sh --check   changes nothing; lists what clang-format would change and fails
#                               if any file differs from the style (for CI)
#   scripts/format.sh [--check] FILE...   the same for the files named only
#
# The output of clang-format differs between major versions, so the check is pinned to 14, the
# version Debian 12 ships; set CLANG_FORMAT to use another binary anyway.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi

case "${1:-}" in
    -h|--help)
        sed -n '2,12p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0 ;;
    -*)
        echo "format.sh: unknown option $1 (use --check or --help)" >&2
        exit 2 ;;
esac

wanted=14

if [ -n "${CLANG_FORMAT:-}" ]; then
    tool="$CLANG_FORMAT"
else
    tool="clang-format-$wanted"

    command -v "$tool" > /dev/null || "$root/scripts/deps.sh" format

    version="$("$tool" --version | sed -n 's/.*clang-format version \([0-9]*\)\..*/\1/p')"

    if [ "$version" != "$wanted" ]; then
        echo "format.sh: $tool is version ${version:-unknown}, the style is checked with $wanted" >&2
        exit 2
    fi
fi

dirs=(engine ui update tests benchmarks fuzz tools)
pattern='\.(c|cc|cpp|cxx|h|hh|hpp|hxx|mm)$'
files=()

if [ $# -gt 0 ]; then
    files=("$@")
elif git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    # Tracked files and new ones not yet added, less whatever .gitignore leaves out.
    while IFS= read -r -d '' f; do
        if [[ "$f" =~ $pattern ]] && [ -f "$f" ]; then
            files+=("$f")
        fi
    done < <(git ls-files -z --cached --others --exclude-standard -- "${dirs[@]}" | sort -zu)
else
    while IFS= read -r -d '' f; do
        files+=("$f")
    done < <(find "${dirs[@]}" -type f -regextype posix-extended -regex ".*$pattern" -print0 | sort -z)
fi

if [ ${#files[@]} -eq 0 ]; then
    echo "format.sh: no source files found" >&2
    exit 2
fi

if [ $check -eq 0 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$tool" --style=file -i
    echo "Formatted ${#files[@]} files."
    exit 0
fi

# One file at a time, so that the summary can name the files that differ; clang-format's own
# report (file:line:column and the line as it should be) comes first, at most a few per file.
failing=()
for f in "${files[@]}"; do
    if ! "$tool" --style=file --dry-run --Werror --ferror-limit=3 "$f"; then
        failing+=("$f")
    fi
done

if [ ${#failing[@]} -gt 0 ]; then
    echo
    echo "${#failing[@]} of ${#files[@]} files differ from .clang-format:"
    printf '  %s\n' "${failing[@]}"
    echo "Run scripts/format.sh to format them."
    exit 1
fi

echo "All ${#files[@]} files match .clang-format."
