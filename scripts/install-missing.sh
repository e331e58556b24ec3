# Sourced by the set-up scripts. install_missing NAME PACKAGE... installs,
# with apt, those of the Debian packages that are not installed yet; NAME
# prefixes what it says.
install_missing() {
  local name="$1"
  shift
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$p")
    fi
  done

  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi

  echo "$name: installing ${missing[*]}"
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      as_root=(sudo)
    else
      echo "$name: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
      return 1
    fi
  fi

  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}
