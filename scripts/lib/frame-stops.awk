# Reads a chord benchmark's frame log (HARMOLUX_BENCH_FRAME_LOG) and `perf script -F
# tid,time,event,trace` of one core sampled by cpu-clock at 10 kHz with sched_switch, and prints
# how much of each slow frame the core spent stopped.
#
# A core that runs a thread takes the sampling timer's interrupt every 0.1 ms. A gap between two
# events with the frame's thread on the core on both sides and no switch between means the core
# took no interrupt at all: the virtual CPU was stopped by its host. A virtual machine that
# reports no steal time charges such a stop to the thread that was running, so the frame's CPU
# time grows by it though the program did nothing.
#
# Usage: awk -v limit=4 [-v summary=FILE] -f frame-stops.awk FRAMES EVENTS
# With summary, appends "frames over over_without_stops worst_without_stops" to FILE.

FNR == NR {
    if ($1 == "#") { thread = $3 + 0; next }
    frames++
    startS[frames] = $1 / 1e9; endS[frames] = $2 / 1e9; cpuMs[frames] = $3 + 0
    next
}

{
    t = $2; sub(/:$/, "", t); t += 0
    if ($3 == "cpu-clock:")
        onCore = $1 + 0
    else if (match($0, /next_pid=[0-9]+/))
        onCore = substr($0, RSTART + 9, RLENGTH - 9) + 0
    else
        next
    if (seen && lastOnCore == thread && onCore == thread && t - lastT > 0.0003)
    {
        while (first <= frames && endS[first] < lastT) first++
        for (k = first; k <= frames && startS[k] < t; k++)
        {
            from = lastT > startS[k] ? lastT : startS[k]
            to = t < endS[k] ? t : endS[k]
            # The timer's own 0.1 ms period is not a stop.
            if (to - from > 0.0001) stoppedMs[k] += (to - from - 0.0001) * 1000
            if ((t - lastT) * 1000 > longestMs[k]) longestMs[k] = (t - lastT) * 1000
        }
    }
    lastT = t; lastOnCore = onCore; seen = 1
}

END {
    if (limit == "") limit = 4
    over = 0; overWithoutStops = 0; worst = 0; worstWithout = 0; stopped = 0
    for (k = 1; k <= frames; k++)
    {
        own = cpuMs[k] - stoppedMs[k]
        if (cpuMs[k] > worst) worst = cpuMs[k]
        if (own > worstWithout) worstWithout = own
        if (stoppedMs[k] > 0.5) stopped++
        if (cpuMs[k] > limit)
        {
            over++
            detail = detail sprintf("\n  %.2f ms, of which the core stood still %.2f ms (longest stop %.2f ms): %.2f ms without the stops", cpuMs[k], stoppedMs[k], longestMs[k], own)
            if (own > limit) overWithoutStops++
        }
    }
    printf "%d frames (thread %d); worst %.2f ms; %d frames with the core stopped over 0.5 ms\n", frames, thread, worst, stopped
    printf "frames over %g ms: %d%s\n", limit, over, detail
    printf "frames over %g ms once the core's stops are taken out: %d; worst frame without its stops %.2f ms\n", limit, overWithoutStops, worstWithout
    if (summary != "")
        printf "%d %d %d %.2f\n", frames, over, overWithoutStops, worstWithout >> summary
}
