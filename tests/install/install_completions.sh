#!/usr/bin/env bash
# The installed shell completions offer every option the help names, and the values of the
# options that take one of a few, each from where its shell looks for it.
# Usage: install_completions.sh BUILD_DIR
. "$(dirname "$0")/lib.sh" "$1"
share=$prefix/share
bash_file=$share/bash-completion/completions/quiltwell-join
zsh_file=$share/zsh/site-functions/_quiltwell-join
fish_file=$share/fish/vendor_completions.d/quiltwell-join.fish
for file in "$bash_file" "$zsh_file" "$fish_file"; do
    [ -f "$file" ] || fail "$file is not installed"
done

# What bash offers for the words typed so far (the last one being completed).
bash_offers() {
    bash -c '. /usr/share/bash-completion/bash_completion; . "$1"; shift
        COMP_WORDS=(quiltwell-join "$@"); COMP_CWORD=$#; COMP_LINE="quiltwell-join $*"
        COMP_POINT=${#COMP_LINE}; _quiltwell_join; printf "%s\n" "${COMPREPLY[@]}"' \
        bash "$bash_file" "$@"
}
fish_offers() {
    fish -c "source $fish_file; complete -C 'quiltwell-join $*'" | cut -f1
}

options=$("$program_folder/quiltwell-join" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
[ "$(wc -l <<<"$options")" -ge 20 ] || fail "the help names only: $options"
bash_all=$(bash_offers --)
fish_all=$(fish_offers --)
for option in $options; do
    grep -qx -- "$option" <<<"$bash_all" || fail "bash does not offer $option"
    grep -qx -- "$option" <<<"$fish_all" || fail "fish does not offer $option"
    # An _arguments entry: the option after its exclusion list, a '*' or a brace, then its
    # description or value.
    grep -qE -- "['{,)*]$option[]=+[},-]" "$zsh_file" || fail "zsh does not offer $option"
done
zsh -n "$zsh_file" || fail "$zsh_file does not parse"

# Values: what each enumerated option takes.
check_values() {
    local option=$1 expected=$2 got
    got=$(bash_offers "$option" "" | sort | xargs)
    [ "$got" = "$expected" ] || fail "bash offers '$got' after $option, not '$expected'"
    got=$(fish_offers "$option" "" | sort | xargs)
    [ "$got" = "$expected" ] || fail "fish offers '$got' after $option, not '$expected'"
}
check_values --format "bmp jpeg png tiff"
check_values --chroma "420 444"
check_values --align "centre end start"
check_values --compression "0 1 2 3 4 5 6 7 8 9"
# Taken whole before grep looks: grep -q stops at its first match, and the writer's broken pipe
# would then fail the pipeline under pipefail.
colours=$(bash_offers --background "dark")
grep -qx darkslategrey <<<"$colours" || fail "bash offers no colour names"
outputs=$(bash_offers -o "")
grep -qx -- - <<<"$outputs" || fail "bash does not offer - for standard output"
echo "completions OK in $share"
