#!/bin/sh
# Checks the debug log of the scenario session's run (scenario.script): the
# package downloaded and unpacked, its objects registered and started, and
# the tutorial's events heard in their order, the shot deer's hit and death
# after the shot. Prints what is missing; exits 0 when all is there.
log=$1
status=0
need() {
  if ! grep -Eq "$1" "$log"; then
    echo "check_scenario_run: missing: $1"
    status=1
  fi
}
need 'quilm_standin: file sample_hunt\.scn'
need 'CScenarioManager\. Extract OK'
need 'CScenarioManager\. .*web_sample_hunt loaded, 15 objects registered'
need 'CScenarioManager\. scenario\.loaded: 15 objects started'
# The HUD's contract reads the objective the tutorial sets, and the
# expedition's count of scenarios still to play.
need 'LUA Print: scenario objective "Follow the deer tracks", 0 left, can resume: true'

# The first hearing of each step, in the order heard.
heard=$(sed -n 's/^CRunScript: event sample_hunt\.\([a-z_]*\) heard$/\1/p' "$log" | awk '!seen[$0]++' | tr '\n' ' ')
steps=$(echo "$heard" | tr ' ' '\n' |
  grep -Ex 'at_start|welcome|moved|objective|rifle_ready|deer_spotted|fired' | tr '\n' ' ')
expected='at_start welcome moved objective rifle_ready deer_spotted fired '
if [ "$steps" != "$expected" ]; then
  echo "check_scenario_run: tutorial heard as \"$steps\", wanted \"$expected\""
  status=1
fi
# The killing shot's hit and death come after the shot, in either order: the
# body dies inside its hit before the hit is passed on.
after=${heard#*fired }
for event in deer_hit deer_died; do
  case " $after" in
    *" $event "*) ;;
    *) echo "check_scenario_run: $event not heard after the shot (heard: $heard)"; status=1 ;;
  esac
done
exit $status
