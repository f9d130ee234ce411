-- wrk script: GETs with the API key, each connection waiting
-- TALVEX_BENCH_DELAY_MS between an answer and its next request, so the
-- rate can be set below the peak for a latency figure.
wrk.headers["TX-API-KEY"] = os.getenv("TALVEX_API_KEY")
local pause = tonumber(os.getenv("TALVEX_BENCH_DELAY_MS") or "0")

function delay()
  return pause
end
