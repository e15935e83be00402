-- The script class Matrix: the overload chain of set, the helpers that give
-- their numbers back, invert, inclusive equality, the text form, and vector
-- transforms through a matrix.

local function fails(expected, f, ...)
    local ok, message = pcall(f, ...)
    assert(not ok, "expected a failure: " .. expected)
    assert(string.find(message, expected, 1, true), "got: " .. tostring(message))
end

local function near(a, b) return math.abs(a - b) < 1e-5 end

local function same(v, x, y, z)
    assert(near(v.x, x) and near(v.y, y) and near(v.z, z), tostring(v))
end

local m = Matrix:new()
assert(m:isIdentity())
assert(tostring(m) == "Matrix: 1.00 0.00 0.00 0.00 0.00 1.00 0.00 0.00 0.00 0.00 1.00 0.00 0.00 0.00 0.00 1.00",
    tostring(m))

-- set: sixteen numbers give self and the numbers in single precision; a
-- matrix gives nothing.
local results = {m:set(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 10, 0, 0.1, 20, 30, 1)}
assert(#results == 17 and rawequal(results[1], m))
assert(results[2] == 1 and results[17] == 1 and results[14] ~= 0.1 and near(results[14], 0.1))
assert(m._12 == 2 and m._33 == 10 and m._42 == 20)
local n = Matrix:new()
assert(select("#", n:set(m)) == 0 and n == m)
n:identity()
assert(select("#", n:setMatrix(m)) == 0 and n == m)
fails("error in function 'set'.", m.set, m, nil)
fails("error in function 'set'.", m.set, m, 1, 2, 3)
fails("error in function 'set'.", m.set, m, Vector:new())
fails("argument #1 cannot be nil", m.setMatrix, m, nil)

-- scale, translate, rotate return self and their three numbers.
local s = Matrix:new()
local r1, x, y, z = s:scale(2, 3, 0.1)
assert(rawequal(r1, s) and x == 2 and y == 3 and z ~= 0.1 and near(z, 0.1))
assert(s._11 == 2 and s._22 == 3 and near(s._33, 0.1) and s._44 == 1)
select(1, s:identity():translate(1, 2, 3))
assert(s._41 == 1 and s._42 == 2 and s._43 == 3)
same(Vector:new(0, 0, 0):transform(s), 1, 2, 3)

local rot = Matrix:new()
assert(select("#", rot:rotate(0, math.pi / 2, 0)) == 4)
local turned = Vector:new(0, 0, 1):transform(rot)
assert(near(turned:length(), 1) and not near(turned.z, 1))
assert(rot:multiply(Matrix:new()) == rot)

-- transform: the translation row applies unless the second argument is false.
local t = Matrix:new()
t._11, t._12, t._21, t._22 = 0, 1, -1, 0
t._41, t._42, t._43 = 10, 20, 30
same(Vector:new(1, 0, 0):transform(t), 10, 21, 30)
same(Vector:new(1, 0, 0):transform(t, true), 10, 21, 30)
same(Vector:new(1, 0, 0):transform(t, false), 0, 1, 0)
same(Vector:new(1, 0, 0):transform(t, nil), 0, 1, 0)
fails("argument #1 cannot be nil", Vector.transform, Vector:new(), nil)
fails("error in function 'transform'.", Vector.transform, Vector:new(), Vector:new())

-- invert: the identity stays, a singular matrix stays, a transform undoes.
assert(Matrix:new():invert():isIdentity())
local singular = Matrix:new()
singular._21, singular._22, singular._23 = 0, 0, 0
singular._41 = 5
local before = Matrix:new()
before:set(singular)
assert(singular:invert() == before)
local inverse = Matrix:new()
inverse:set(t)
inverse:invert()
same(Vector:new(10, 21, 30):transform(inverse), 1, 0, 0)
local product = Matrix:new()
product:set(t)
assert(product:multiply(inverse):isIdentity())

-- transpose.
local tr = Matrix:new()
tr._12 = 5
assert(rawequal(tr:transpose(), tr) and tr._21 == 5 and tr._12 == 0)

-- Equality: inclusive at 0.0001 per element.
local a, b = Matrix:new(), Matrix:new()
b._43 = 0.00005
assert(a == b and a:equals(b))
b._43 = 0.5
assert(a ~= b and not a:equals(b))
fails("error in function '.eq'.", function() return a == Vector:new() end)

-- Checks and properties.
fails("error in function 'new'.", Matrix.new, Matrix, 1)
fails("error in function 'scale'.", s.scale, s, 1, 2)
fails("error in function 'rotate'.", s.rotate, s, 1, 2, "3")
fails("error in function 'invert'.", s.invert, s, 1)
fails("invalid type in variable assignment.", function() s._11 = "1" end)

local copy = m:copy()
assert(copy == m and not rawequal(copy, m))
copy._11 = 50
assert(m._11 == 1)
