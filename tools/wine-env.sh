# Sourced by the scripts that run Wine: `wine_env PREFIX` exports the
# settings of tools/wine.env and PREFIX as the Wine prefix.
wine_env() {
  local line
  while IFS= read -r line; do
    case $line in
      [A-Z]*=*) export "$line" ;;
    esac
  done <"$(dirname "${BASH_SOURCE[0]}")/wine.env"
  export WINEPREFIX
  WINEPREFIX=$(realpath -m "$1")
}
