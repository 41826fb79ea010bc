#!/usr/bin/env bash
# Paper accounts outlive the process: a run killed with SIGKILL in the middle
# of trading leaves every acknowledged deal and stop in sim_accounts.db; a new
# start on the same folder continues the same positions, stops, balance and
# deal history, and the journal reports no closed deal twice. Then twenty
# kills during bursts of orders, each leaving a database that opens.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")

trading=(--symbols GBPUSD,XAUUSD --lot 1 --speed 60 --seed 5)

# wait_for FILE PATTERN SECONDS: true once a line of FILE matches.
wait_for() {
  local i
  for ((i = 0; i < $3 * 20; i++)); do
    grep -qE "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# The deal tickets a run's output says the terminal acknowledged.
acknowledged() { sed -nE 's/.*executed, Ticket: ([0-9]+)$/\1/p' "$1"; }
# The stored main account's deal and position lines.
deal_lines() { sed -n '/^Account 5010001/,/^Account /p' <<<"$1" | grep -E '^  [0-9]+ [0-9]{4}-'; }
position_lines() { sed -n '/^Account 5010001/,/^Account /p' <<<"$1" | grep -E '^  [0-9]+ [A-Z]+ (BUY|SELL) '; }
balance() { sed -nE 's/^Account 5010001: balance ([0-9.-]+) USD.*/\1/p' <<<"$1"; }
closing_deals() { deal_lines "$1" | grep -c ' OUT '; }

# 1. A run killed while it trades: GBPUSD's burst is done, XAUUSD's under way.
"$program" run "${trading[@]}" --trades-per-order 3 --start "2026-12-15 10:02:00" >"$home/run1.out" &
pid=$!
check "the run trades" 'wait_for "$home/run1.out" "XAUUSD: BUY order 1 executed" 60'
kill -9 -- -$pid
wait $pid 2>/dev/null
stored=$("$program" sim --accounts)
code=$?
check "the killed run's accounts open" '[[ $code -eq 0 && $stored == *"Account 5010001: balance 10000.00 USD"* ]]'
for ticket in $(acknowledged "$home/run1.out"); do
  check "acknowledged deal $ticket is stored" 'grep -qE "^  $ticket [0-9]{4}-.* IN " <<<"$stored"'
done
# The last protective stop the run reported for each ticket is the stored one.
while read -r tp ticket; do
  check "ticket $ticket keeps its stop and target $tp" \
    'position_lines "$stored" | awk -v t="$ticket" -v tp="$tp" '\''$1 == t && $7 !~ /^sl=0$/ && substr($8, 4) + 0 == tp + 0 { f = 1 } END { exit !f }'\'''
done < <(sed -nE 's/.*Protective SL set and TP attached at ([0-9.]+) for ticket ([0-9]+)$/\1 \2/p' "$home/run1.out" |
  awk '{ last[$2] = $1 } END { for (t in last) print last[t], t }')
open_before=$(position_lines "$stored" | wc -l)
check "positions were open at the kill (got $open_before)" '[[ $open_before -ge 2 ]]'

# 2. A new start on the same folder continues from the stored second, with the
# same positions and stops, balance and deal history.
"$program" run "${trading[@]}" --start "2026-12-15 10:02:00" --duration 20 >"$home/run2.out"
code=$?
check "the restart exits 0" '[[ $code -eq 0 ]]'
check "says it continues from the stored time" 'grep -q "were last traded at 2026-12-15 10:02:" "$home/run2.out"'
for line in $(position_lines "$stored" | cut -d' ' -f3); do
  entry=$(position_lines "$stored" | grep "^  $line " | cut -d' ' -f3-10)
  check "position $line is listed again with its stops" 'grep -qxF "  $entry" "$home/run2.out"'
done
after=$("$program" sim --accounts)
check "the deal history continues the stored one" \
  '[[ $(deal_lines "$after" | head -n $(deal_lines "$stored" | wc -l)) == "$(deal_lines "$stored")" ]]'
new_profit=$(deal_lines "$after" | tail -n +$(($(deal_lines "$stored" | wc -l) + 1)) | sed -nE 's/.* profit=([0-9.-]+) .*/\1/p' |
  awk '{ s += $1 } END { printf "%.2f", s }')
check "the balance is the stored one plus what was booked since" \
  '[[ $(awk -v a="$(balance "$stored")" -v b="$new_profit" "BEGIN { printf \"%.2f\", a + b }") == $(balance "$after") ]]'

# 3. Hours later: the stops and targets hit while the bot was down are booked
# on the restart, and the journal reports each closed deal once, across runs.
"$program" run "${trading[@]}" --start "2026-12-15 18:00:00" --duration 20 >"$home/run3.out"
"$program" run "${trading[@]}" --start "2026-12-15 18:00:00" --duration 20 >"$home/run4.out"
final=$("$program" sim --accounts)
closed=$(closing_deals "$final")
check "positions closed while the bot was down (got $closed)" '[[ $closed -ge 1 ]]'
reported=$(cat "$home"/run[1-4].out | grep -c " closed at .* with Profit ")
check "the journal reports every closed deal once ($reported reports, $closed deals)" '[[ $reported -eq $closed ]]'
check "and counts each once" 'grep -q "^Performance: total_trades=$closed," "$home/run4.out"'
# The killed run may have announced a fill in a pass it was killed in before
# saving; the runs that ended by themselves never repeat one.
repeated=$(cat "$home"/run[2-4].out | sed -nE 's/.* order executed at [0-9:]+, Ticket: ([0-9]+)$/\1/p' | sort | uniq -d)
check "no opening deal is reported twice ($repeated)" '[[ -z $repeated ]]'
# Deals say what made them: the bot's own orders, the deposit, the stops and targets hit.
# reason_of KIND: the reasons of the final listing's deals of that kind.
reason_of() {
  case $1 in
    deposit) deal_lines "$final" | grep ' BALANCE ' ;;
    bot) deal_lines "$final" | grep -E ' (BUY|SELL) ' | grep -v 'comment="\[' ;;
    sl) deal_lines "$final" | grep -F 'comment="[sl ' ;;
    tp) deal_lines "$final" | grep -F 'comment="[tp ' ;;
  esac | sed -nE 's/.* reason=([A-Z]+) comment=.*/\1/p' | sort -u | tr '\n' ' '
}
check "the deposit is the client's ($(reason_of deposit))" '[[ $(reason_of deposit) == "CLIENT " ]]'
check "the bot's deals are a program's ($(reason_of bot))" '[[ $(reason_of bot) == "EXPERT " ]]'
check "stops and targets hit say so ($(reason_of sl)/$(reason_of tp))" \
  '[[ $(reason_of sl) =~ ^(SL )?$ && $(reason_of tp) =~ ^(TP )?$ && "$(reason_of sl)$(reason_of tp)" != "" ]]'
check "the deposit is reported once" '[[ $(cat "$home"/run[1-4].out | grep -c "Account credited: +10000.00 USD") -eq 1 ]]'

# 4. Twenty kills during bursts of ten orders, each on a fresh folder: the
# database always opens and holds every deal the run acknowledged.
for ((i = 1; i <= 20; i++)); do
  export VELMORA_HOME=$home/burst
  rm -rf "$VELMORA_HOME" "$home/burst.out"
  "$program" run "${trading[@]}" --trades-per-order 10 --start "2026-12-15 10:02:00" >"$home/burst.out" &
  pid=$!
  check "kill $i: the burst starts" 'wait_for "$home/burst.out" "BUY #1 \|" 30'
  sleep "0.$((RANDOM % 4))$((RANDOM % 10))"
  kill -9 -- -$pid
  wait $pid 2>/dev/null
  listing=$("$program" sim --accounts 2>&1)
  code=$?
  check "kill $i: the database opens ($(head -n 1 <<<"$listing"))" '[[ $code -eq 0 && $listing == *"Account 5010001: "* ]]'
  for ticket in $(acknowledged "$home/burst.out"); do
    check "kill $i: acknowledged deal $ticket is stored" 'grep -qE "^  $ticket [0-9]{4}-" <<<"$listing"'
  done
done

# A file that is not a database is refused with one line, and left alone.
export VELMORA_HOME=$home/damaged
mkdir -p "$VELMORA_HOME"
echo "not a database" >"$VELMORA_HOME/sim_accounts.db"
err=$("$program" run --duration 5 --speed 10 2>&1 >/dev/null)
code=$?
check "a damaged database stops the run (exit $code)" '[[ $code -eq 1 && $(wc -l <<<"$err") -eq 1 && $err == *sim_accounts.db* ]]'
check "and is left as it was" '[[ $(cat "$VELMORA_HOME/sim_accounts.db") == "not a database" ]]'

finish "paper accounts"
