-- The script class Rotation: angles, lookAt, arithmetic, equality, the
-- deprecated copy and the fixed error texts.

local function fails(expected, f, ...)
    local ok, message = pcall(f, ...)
    assert(not ok, "expected a failure: " .. expected)
    assert(string.find(message, expected, 1, true), "got: " .. tostring(message))
end

local function near(a, b) return math.abs(a - b) < 1e-5 end

local function same(r, x, y, z)
    assert(near(r.x, x) and near(r.y, y) and near(r.z, z), tostring(r))
end

local r = Rotation:new()
assert(tostring(r) == "Rotation: 0, 0, 0" and r:tostring() == tostring(r))
assert(rawequal(r:set(0.5, 1, -2), r))
assert(tostring(r) == "Rotation: 0.5, 1, -2")
r.z = 0.25
same(r, 0.5, 1, 0.25)
same(Rotation:new():setRotation(r), 0.5, 1, 0.25)
same(Rotation:new():set(1, 2, 3):add(r), 1.5, 3, 3.25)
same(Rotation:new():set(1, 2, 3):subtract(r), 0.5, 1, 2.75)
same(Rotation:new():set(1, 2, 3):scale(0.5), 0.5, 1, 1.5)

-- lookAt: pitch from the x-z plane, yaw from +z toward +x, no roll.
local h = math.sqrt(2) / 2
same(Rotation:new():set(9, 9, 9):lookAt(Vector:new(0, 0, 1)), 0, 0, 0)
same(Rotation:new():lookAt(Vector:new(1, 0, 0)), 0, math.pi / 2, 0)
same(Rotation:new():lookAt(Vector:new(0, 1, 1)), -math.pi / 4, 0, 0)
same(Rotation:new():lookAt(Vector:new(h, 0, -h)), 0, 3 * math.pi / 4, 0)
same(Rotation:new():set(1, 1, 1):lookAt(Vector:new()), 0, 0, 0)

-- Equality within 0.0001; no mixing with vectors.
assert(Rotation:new() == Rotation:new():set(0, 0.00005, 0))
assert(Rotation:new() ~= Rotation:new():set(0, 0, -0.0001))
assert(Rotation:new():equals(Rotation:new():set(0.00009, 0, 0)))
fails("error in function '.eq'.", function() return Vector:new(0, 0, 0) == Rotation:new() end)
fails("error in function '.eq'.", function() return Rotation:new() == Vector:new(0, 0, 0) end)

-- Checks.
fails("error in function 'new'.", Rotation.new, Rotation, 1, 2, 3)
fails("error in function 'add'.", r.add, r, Vector:new())
fails("argument #1 cannot be nil", r.add, r, nil)
fails("argument #1 cannot be nil", r.lookAt, r, nil)
fails("error in function 'lookAt'.", r.lookAt, r, Rotation:new())
fails("error in function 'set'.", r.set, r, 1, 2)
fails("error in function 'scale'.", r.scale, r, 1, 2)
fails("invalid type in variable assignment.", function() r.x = nil end)

-- copy: still a Rotation, independent of its source.
local copy = r:copy()
assert(copy == r and not rawequal(copy, r))
assert(string.find(tostring(copy), "^Rotation: "))
copy.x = 7
assert(r.x == 0.5)
