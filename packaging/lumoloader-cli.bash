# bash completion for lumoloader-cli.
#
# The options, and which of them take an argument, are read from the
# program's own --help, so an option the program gains is completed without
# a change here. Arguments: --port the ports the program's search would try
# (its --list-ports) and "Autosearch"; --baud the speeds the window offers;
# --trace any file; --log-dir a folder; every other argument a firmware file
# (*.hex).

# The Speed menu's choices (lumoloader-cli --help lists them under --baud).
_lumoloader_cli_speeds="9600 19200 38400 57600 115200"

# The option lines of the help, "NAME [ARGUMENT]" each, "-h, --help" as two.
_lumoloader_cli_options() {
  "$1" --help 2>/dev/null | sed -n -E \
    's/^ {1,8}(-[A-Za-z0-9], ?)?(--?[A-Za-z0-9][A-Za-z0-9-]*)( [A-Z][^ ]*)?( .*)?$/\1\n\2\3/p' |
    sed -E '/^$/d; s/, ?$//'
}

_lumoloader_cli() {
  local cur prev words cword
  _init_completion || return

  local -a options
  mapfile -t options < <(_lumoloader_cli_options "$1")

  case $prev in
    --port)
      local IFS=$'\n'
      mapfile -t COMPREPLY < <(compgen -W "Autosearch
$("$1" --list-ports 2>/dev/null)" -- "$cur")
      return
      ;;
    --baud)
      mapfile -t COMPREPLY < <(compgen -W "$_lumoloader_cli_speeds" -- "$cur")
      return
      ;;
    --trace)
      _filedir
      return
      ;;
    --log-dir)
      _filedir -d
      return
      ;;
  esac
  local line
  for line in "${options[@]}"; do
    # An option that takes an argument: here a firmware file.
    if [[ $line == "$prev "* ]]; then
      _filedir hex
      return
    fi
  done

  if [[ $cur == -* ]]; then
    local -a names=("${options[@]%% *}")
    mapfile -t COMPREPLY < <(compgen -W "${names[*]}" -- "$cur")
    return
  fi
  _filedir hex
} && complete -F _lumoloader_cli lumoloader-cli
