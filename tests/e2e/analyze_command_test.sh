#!/usr/bin/env bash
# The `analyze` command as a user runs it: one JSON object on standard output,
# the same for the same bars in either file form; a faulty file gives one line
# naming file and line with exit code 1, bad arguments exit code 2.
set -uo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
program=$(limited "$program")

# Twenty H1 bars from 2024-01-02 00:00 UTC, "high low close" each (open =
# close), ending in a double top: peaks at rows 12 and 14 around a trough at
# row 13, the last close below that trough.
bars=()
for ((i = 0; i < 20; i++)); do bars+=("104 96 100"); done
bars[12]="110 100 105"
bars[13]="106 90.1234567890123 95"
bars[14]="110 100 105"
bars[19]="100 85 88"
start=1704153600

{
  echo "time,open,high,low,close,tick_volume,spread,real_volume"
  for ((i = 0; i < 20; i++)); do
    read -r high low close <<<"${bars[i]}"
    echo "$((start + 3600 * i)),$close,$high,$low,$close,$((100 + i)),12,0"
  done
} >"$home/bars.csv"
{
  printf '<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\r\n'
  for ((i = 0; i < 20; i++)); do
    read -r high low close <<<"${bars[i]}"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t0\t12\r\n' "$(date -u -d "@$((start + 3600 * i))" +%Y.%m.%d)" \
      "$(date -u -d "@$((start + 3600 * i))" +%H:%M)" "$close" "$high" "$low" "$close" "$((100 + i))"
  done
} >"$home/bars.txt"

out=$("$program" analyze --csv "$home/bars.csv" --symbol EURUSD 2>"$home/err")
code=$?
check "exits 0" '[[ $code -eq 0 ]]'
check "says nothing on stderr" '[[ ! -s $home/err ]]'
check "one object" '[[ $(head -n 1 <<<"$out") == "{" && $(tail -n 1 <<<"$out") == "}" ]]'
keys=$(grep -oE '^  "[a-z_]+"' <<<"$out" | tr -d ' "' | paste -sd,)
check "top-level keys in order (got $keys)" '[[ $keys == bars,symbol,instrument_class,pip_size,indicators,auto_sr_params,dynamic_sr,trendline,pivots,swing_levels,liquidity_pools,fvg,bos_choch,detectors,patterns,regime,best,confluence,liquidity_pa,pa_strength,retest_ok,stacked_momentum ]]'
check "counts the bars" 'grep -qx "  \"bars\": 20," <<<"$out"'
check "classifies the symbol" 'grep -qx "  \"instrument_class\": \"forex\"," <<<"$out"'
check "gives its pip" 'grep -qx "  \"pip_size\": 0.0001," <<<"$out"'
names=$(grep -oE '"pattern": "[a-z_]+"' <<<"$out" | cut -d'"' -f4 | paste -sd,)
check "four patterns in order (got $names)" \
  '[[ $names == double_top,double_bottom,head_and_shoulders,inverse_head_and_shoulders ]]'
check "finds the double top" 'grep -qx "      \"first_peak\": 5," <<<"$out" && grep -qx "      \"second_peak\": 7," <<<"$out"'
tables=$(grep -oE '^    \{ "name": "[^"]+"|^      "name": "[^"]+"' <<<"$out" | cut -d'"' -f4 | paste -sd,)
check "the strategy table in order (got $tables)" \
  '[[ $tables == "Break & Retest,Fibonacci Retracement,20/50 SMA Pullback,Trendline Pullback,Distribution Pullback,Accumulation Pullback,Fair Value Gap,Breaker Block,Breakout,ML Signal,Stochastic,MA Crossover,Liquidity Sweep,BB Squeeze,BB Breakout,Keltner Breakout,Divergence,MTF Breakout,Order Block Zone,VWAP Reversion,Price Action,Trendline Bounce,Trendline Breakout,Double Top/Bottom" ]]'
check "the fast double top fires on the last bar" \
  'grep -A 7 "\"Double Top/Bottom\"" <<<"$out" | tr -d " \n" | grep -qF "\"strategy\":\"FreshDoubleTopSELL\",\"price\":88.0,\"confidence\":0.7,\"info\":\"Recentpattern@110.00000\",\"direction\":\"sell\""'
check "no model for the symbol, no learned signal" \
  'grep -A 2 "\"ML Signal\"" <<<"$out" | grep -q "\"signal\": null"'
check "prices at full precision" 'grep -qx "      \"neckline_price\": 90.1234567890123," <<<"$out"'

exported=$("$program" analyze --csv "$home/bars.txt" --symbol EURUSD)
check "the export form gives the same report" '[[ $? -eq 0 && "$exported" == "$out" ]]'
check "selection picks the double top in a range" \
  'grep -qx "  \"regime\": \"range\"," <<<"$out" && grep -A 1 "^  \"best\": {" <<<"$out" | grep -qF "\"Fresh Double Top SELL\""'
check "the default strategy is graded as a retest" '[[ $(grep -c "\"pattern_quality\": 0.8," <<<"$out") -eq 2 ]]'
other=$("$program" analyze --csv "$home/bars.csv" --symbol EURUSD --strategy "Stochastic BUY")
check "--strategy changes the pattern grade" '[[ $(grep -c "\"pattern_quality\": 0.5," <<<"$other") -eq 2 ]]'
check "momentum stacks for sells only" \
  'grep -A 3 "\"stacked_momentum\"" <<<"$out" | tr -d " \n" | grep -qF "{\"buy\":false,\"sell\":true}"'
gold=$("$program" analyze --csv "$home/bars.csv" --symbol XAUUSD)
check "another symbol, another class" 'grep -qx "  \"instrument_class\": \"commodity\"," <<<"$gold"'

# A faulty file: one line naming file and line, nothing on stdout, exit 1.
sed '4s/,96,/,abc,/' "$home/bars.csv" >"$home/bad.csv"
for file in "$home/bad.csv" "$home/missing.csv"; do
  out=$("$program" analyze --csv "$file" --symbol EURUSD 2>"$home/err")
  code=$?
  err=$(cat "$home/err")
  check "$file exits 1 (got $code)" '[[ $code -eq 1 ]]'
  check "$file prints nothing" '[[ -z $out ]]'
  check "$file says one line naming the file" '[[ $(wc -l <"$home/err") -eq 1 && $err == *"$file"* ]]'
done
err=$("$program" analyze --csv "$home/bad.csv" --symbol EURUSD 2>&1 >/dev/null)
check "names the first bad line" '[[ $err == "Velmora_enhanced: $home/bad.csv:4: low '"'abc'"' is not a number" ]]'

expect_usage_errors "$program" "analyze --symbol EURUSD" "analyze --csv $home/bars.csv" "analyze --csv $home/bars.csv --symbol"

finish "analyze command"
