-- The script class Color: construction, truncation then clamping, methods,
-- properties, equality, text form and the fixed error texts.

local function fails(expected, f, ...)
    local ok, message = pcall(f, ...)
    assert(not ok, "expected a failure: " .. expected)
    assert(string.find(message, expected, 1, true), "got: " .. tostring(message))
end

local c = Color:new(300, -5, 12.9)
assert(tostring(c) == "Color: 255, 0, 12, 255", tostring(c))
assert(c:tostring() == "Color: 255, 0, 12, 255")
assert(tostring(Color:new()) == "Color: 255, 255, 255, 255")

c.r = 7.9
c.g = -3.5
assert(c.r == 7 and c.g == 0 and c.b == 12 and c.a == 255)
assert(c:set(1, 2, 3, 4) == c)
assert(tostring(c) == "Color: 1, 2, 3, 4")
local d = Color:new(9, 9, 9, 9)
assert(d:setColor(c) == d and d == c)
assert(not (d == Color:new(1, 2, 3, 5)))
assert(Color.new(Color) ~= nil)

fails("error in function 'new'.\n     argument #2 is 'string'; 'number' expected.", Color.new, Color, "1")
fails("argument #6 is 'number'; '[no object]' expected.", Color.new, Color, 1, 2, 3, 4, 5)
fails("error in function 'new'.", Color.new)
fails("error in function 'set'.", c.set, c, 1, 2, 3)
fails("argument #1 cannot be nil", c.setColor, c, nil)
fails("invalid type in variable assignment.", function() c.r = "2" end)
fails("error in function 'tostring'.", c.tostring, c, 1)

local copy = c:copy()
assert(copy == c and copy ~= nil)
copy.r = 200
assert(c.r == 1)
