-- wrk script of server_bench.py: one operation for registered ids drawn at random, or one
-- static file; counts the answers that are not a good answer of the operation.
--   BENCH_OP     isupdate or requesttext, or register: each from an address of its own, named in
--                X-Forwarded-For (the server trusts loopback as its proxy)
--   BENCH_IDS    a file of registered ids, one a line (not used with BENCH_STATIC or register)
--   BENCH_STATIC the path of a static file (or a fixed request) to ask for instead
--   BENCH_REFUSALS_EXPECTED  set: a refusal is a good answer too
local op = os.getenv("BENCH_OP")
local static = os.getenv("BENCH_STATIC")
local refusalsExpected = os.getenv("BENCH_REFUSALS_EXPECTED")
local ids = {}
local threads = {}
local refusals = { RERR = 1, LERR = 1, SCER = 1, RQER = 1, TUER = 1, UPER = 1, CNER = 1, QERR = 1, NOMO = 1 }
bad = 0

function setup(thread)
   table.insert(threads, thread)
end

function init(args)
   if not static and op ~= "register" then
      for line in io.lines(os.getenv("BENCH_IDS")) do
         ids[#ids + 1] = line
      end
   end
   -- Each thread its own sequence of ids.
   math.randomseed(os.time() + #threads * 7919 + math.floor(os.clock() * 1000000))
end

function request()
   if static then
      return wrk.format("GET", static)
   end
   if op == "register" then
      local from = string.format("10.%d.%d.%d", math.random(0, 255), math.random(0, 255), math.random(1, 254))
      return wrk.format("GET", "/ranvcgi.exe?register", { ["X-Forwarded-For"] = from })
   end
   return wrk.format("GET", "/ranvcgi.exe?" .. op .. "+" .. ids[math.random(#ids)])
end

function response(status, headers, body)
   if status ~= 200 or body:sub(1, 13) ~= "RANVISTA 50\r\n" or (refusals[body:sub(14, 17)] and not refusalsExpected) then
      bad = bad + 1
   end
end

function done(summary, latency, requests)
   local total = 0
   for _, t in ipairs(threads) do
      total = total + t:get("bad")
   end
   io.write(string.format("bad answers: %d\n", total))
end
