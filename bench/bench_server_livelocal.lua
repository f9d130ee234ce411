-- wrk script: POSTs livelocalfeed/ with a different position on every request.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded; charset=utf-8"
wrk.headers["TX-API-KEY"] = os.getenv("TALVEX_API_KEY")
math.randomseed(8470)

request = function()
  local lat = math.random() * 130 - 60
  local lon = math.random() * 358 - 179
  return wrk.format(nil, nil, nil, string.format("latitudes=%.6f&longitudes=%.6f", lat, lon))
end

-- Paced runs (p99 below the peak): TALVEX_BENCH_DELAY_MS between a
-- connection's answer and its next request.
if os.getenv("TALVEX_BENCH_DELAY_MS") then
  local pause = tonumber(os.getenv("TALVEX_BENCH_DELAY_MS"))
  delay = function() return pause end
end
