#!/bin/bash
# Runs the script VM loops of BM_script and the same loops in Lua 5.4 in this
# run, and prints time per loop pass for both and the ratio (VM / Lua; below 1
# means the VM is faster).
#   bench/script_vs_lua.sh [path/to/BM_script]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bm=${1:-$here/../build/bench/bench/BM_script}
lua=$(command -v lua5.4 || true)
if [ ! -x "$bm" ] || [ -z "$lua" ]; then
  echo "need $bm and lua5.4" >&2
  exit 1
fi
LOOPS=300000

# Seconds per loop pass as printed by the counter "ns_per_loop" (kInvert rate).
vm_times=$("$bm" --benchmark_format=json --benchmark_min_time=0.5 2>/dev/null |
  awk -F'[:,]' '/"name"/ {gsub(/[" ]/, "", $2); name=$2} /"ns_per_loop"/ {gsub(/ /, "", $2); print name, $2 * 1e9}')

lua_times=$("$lua" - "$LOOPS" <<'LUA'
local loops = tonumber(arg[1])
local function measure(body)
  local runs, start = 0, os.clock()
  repeat body(); runs = runs + 1 until os.clock() - start > 0.5
  return (os.clock() - start) / (runs * loops) * 1e9
end
local function integer_loop()
  local i, s = 0, 0
  while i < loops do i = i + 1; s = s + i * 3 % 7 end
end
local a = {}
local function array_loop()
  local half = loops // 2
  local i = 0
  while i < half do a[i] = i; i = i + 1 end
  local s = 0; i = 0
  while i < half do s = s + a[i]; i = i + 1 end
end
local function array_loop_down()
  local half = loops // 2
  local i = half - 1
  while i >= 0 do a[i] = i; i = i - 1 end
  local s = 0; i = half - 1
  while i >= 0 do s = s + a[i]; i = i - 1 end
end
local function string_loop()
  local s
  local i = 0
  while i < loops do s = "item " .. i; i = i + 1 end
end
print("BM_IntegerLoop", measure(integer_loop))
print("BM_ArrayFillAndSum", measure(array_loop))
print("BM_ArrayFillAndSumDown", measure(array_loop_down))
print("BM_StringJoin", measure(string_loop))
LUA
)

printf "%-22s %14s %14s %8s\n" loop "VM ns/pass" "Lua ns/pass" ratio
while read -r name vm; do
  l=$(echo "$lua_times" | awk -v n="$name" '$1 == n {print $2}')
  awk -v n="$name" -v v="$vm" -v l="$l" 'BEGIN {printf "%-22s %14.2f %14.2f %8.2f\n", n, v, l, v / l}'
done <<< "$vm_times"
