#!/bin/sh
# The Windows module must export its entry under both names and no other
# function, and import only from DLLs every Windows has: a host loads it from
# any folder, with no mingw runtime DLLs beside it.
# Usage: check_dll.sh OBJDUMP MODULE
set -eu
objdump="$1"
module="$2"
headers=$("$objdump" -p "$module")

exports=$(printf '%s\n' "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  awk '/^[[:space:]]+\[/ {print $NF}' | sort | tr '\n' ' ')
if [ "$exports" != "VSTPluginMain main " ]; then
  echo "unexpected exports from $module: $exports" >&2
  exit 1
fi

imports=$(printf '%s\n' "$headers" | awk '/DLL Name:/ {print $3}' | tr '\n' ' ')
for dll in $imports; do
  case $(printf '%s' "$dll" | tr 'A-Z' 'a-z') in
    kernel32.dll | user32.dll | advapi32.dll | ntdll.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
    *) echo "$module imports $dll, which is not part of Windows" >&2; exit 1 ;;
  esac
done
echo "exports: $exports"
echo "imports: $imports"
