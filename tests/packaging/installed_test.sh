#!/usr/bin/env bash
# After the package is installed (the autopkgtest, debian/tests/cli): the
# manual page opens with man, and Tab after "lumoloader-cli --" completes in
# a bash with bash-completion, loaded on demand as a user's shell loads it.
set -euo pipefail

page=$(MANPAGER=cat MANWIDTH=100 man lumoloader-cli 2>&1) || { echo "$page" >&2; exit 1; }
for text in "lumoloader-cli - update a Velmira Lumo" "EXIT STATUS" "--list-ports"; do
  grep -qF -- "$text" <<<"$page" || { echo "installed test: man lumoloader-cli lacks \"$text\"" >&2; exit 1; }
done

# bash asks the default completion (bash-completion's loader) for a command
# it knows nothing of; the loader finds the installed file and registers it.
replies=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  complete -p lumoloader-cli >/dev/null 2>&1 && { echo "registered before loading" >&2; exit 1; }
  COMP_WORDS=(lumoloader-cli --) COMP_CWORD=1 COMP_LINE="lumoloader-cli --" COMP_POINT=17
  loader=$(complete -p -D | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
  "$loader" lumoloader-cli -- lumoloader-cli || true
  function=$(complete -p lumoloader-cli | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
  [[ -n $function ]] || { echo "no completion for lumoloader-cli" >&2; exit 1; }
  COMPREPLY=()
  "$function" lumoloader-cli -- lumoloader-cli
  printf "%s\n" "${COMPREPLY[@]}"
')
for option in --port --baud --list-ports --help; do
  grep -qx -- "$option" <<<"$replies" || {
    echo "installed test: lumoloader-cli --<Tab> does not offer $option: $replies" >&2
    exit 1
  }
done
echo "installed: man lumoloader-cli, and lumoloader-cli --<Tab> offers $(wc -l <<<"$replies") options"
