-- The script class Vector: the overload chain of new, arithmetic, the
-- normalise and equality thresholds, properties and the fixed
-- error texts.

local function fails(expected, f, ...)
    local ok, message = pcall(f, ...)
    assert(not ok, "expected a failure: " .. expected)
    assert(string.find(message, expected, 1, true), "got: " .. tostring(message))
end

local function near(a, b) return math.abs(a - b) < 1e-5 end

local function same(v, x, y, z)
    assert(near(v.x, x) and near(v.y, y) and near(v.z, z), tostring(v))
end

-- new: from a vector, from three numbers, from nothing; the last of the
-- chain reports a wrong call.
local v = Vector:new(1, 2, 3)
assert(tostring(v) == "Vector: 1, 2, 3" and v:tostring() == "Vector: 1, 2, 3")
assert(tostring(Vector:new(0.5, -1.25, 1e7)) == "Vector: 0.5, -1.25, 1e+07")
same(Vector:new(), 0, 0, 0)
local w = Vector:new(v)
assert(not rawequal(w, v) and w == v)
w.x = 9
assert(v.x == 1)
fails("error in function 'new'.\n     argument #2 is 'string'; '[no object]' expected.", Vector.new, Vector, "a")
fails("error in function 'new'.", Vector.new, Vector, 1, 2)
fails("error in function 'new'.", Vector.new, Vector, 1, 2, 3, 4)
fails("error in function 'new'.", Vector.new, Vector, nil)
fails("error in function 'new'.", Vector.new, Vector, Color:new())
fails("error in function 'new'.", Vector.new, 1, 2, 3)

-- Writers return the very object they were called on.
assert(v:set(3, 4, 0) == v and rawequal(v:set(3, 4, 0), v))
assert(v:length() == 5 and v:lengthSquared() == 25)
local u = Vector:new(0, 0, 1)
assert(v:distanceSquared(u) == 26 and near(v:distance(u), math.sqrt(26)))
assert(v:dot(Vector:new(1, 1, 1)) == 7)
assert(rawequal(v:setVector(Vector:new(1, 0, 0)), v))
same(v:cross(Vector:new(0, 1, 0)), 0, 0, 1)
same(Vector:new(1, 2, 3):add(Vector:new(1, 1, 1)), 2, 3, 4)
same(Vector:new(1, 2, 3):subtract(Vector:new(1, 1, 1)), 0, 1, 2)
same(Vector:new(1, 2, 3):scale(-2), -2, -4, -6)
same(Vector:new(1, 5, 3):minVector(Vector:new(2, 4, 3)), 1, 4, 3)
same(Vector:new(1, 5, 3):maxVector(Vector:new(2, 4, 3)), 2, 5, 3)
same(Vector:new(0, 0, 0):linear(Vector:new(10, -10, 4), 0.25), 2.5, -2.5, 1)

-- normalize leaves the zero vector and one of length about 1 alone.
same(Vector:new(0, 3, 4):normalize(), 0, 0.6, 0.8)
same(Vector:new():normalize(), 0, 0, 0)
local unit = Vector:new(1.0000001, 0, 0)
assert(unit:normalize().x == Vector:new(1.0000001, 0, 0).x)

-- Equality: strictly within 0.0001 per component.
assert(Vector:new(0, 0, 0) == Vector:new(0.00005, 0, 0))
assert(Vector:new(0, 0, 0) ~= Vector:new(0.0001, 0, 0))
assert(Vector:new(0, 0, 0):equals(Vector:new(0, -0.00005, 0)))
assert(not Vector:new(0, 0, 0):equals(Vector:new(0, 0, 0.0001)))
fails("error in function '.eq'.", function() return Vector:new() == Color:new() end)

-- Checks: number only, no surplus, nil value objects.
fails("error in function 'set'.\n     argument #2 is 'string'; 'number' expected.", v.set, v, "1", 2, 3)
fails("argument #1 cannot be nil", v.setVector, v, nil)
fails("error in function 'setVector'.", v.setVector, v, 1)
fails("argument #1 cannot be nil", v.add, v, nil)
fails("error in function 'length'.\n     argument #2 is 'number'; '[no object]' expected.", v.length, v, 1)
fails("error in function 'scale'.", v.scale, v, "2")
fails("error in function 'dot'.", v.dot, Color:new(), v)
fails("invalid type in variable assignment.", function() v.x = "2" end)
fails("invalid type in variable assignment.", function() v.y = {} end)

-- copy: a new object with the same components.
local copy = v:copy()
assert(copy == v and not rawequal(copy, v))
copy.z = 100
assert(v.z ~= 100)
