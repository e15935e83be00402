# cmake -DSOURCE_DIR=<tree> -P CheckLayering.cmake [-DEXPECT_VIOLATIONS=<n>]
#
# The layers, lowest first; a file may include its own layer and those below:
#   platform < Base < GameSystem < engine (Graphics, Physics, System, AI,
#   SoundLibrary) < front (Vireo, Gui, Online) < project/Game < project/Main
# Components that share a layer include one another only along an edge listed
# in ALLOWED_EDGES. tools/ and bench/ may include anything, and nothing
# includes them but tests (which build their fixtures with the tools' own
# writers). Fails on
#   - an include that resolves (by include root or relative path) to a file of
#     a higher layer, of a sibling without an allowed edge, or of tools/bench;
#   - a forward declaration in a lower layer of a class defined only higher;
#   - an OS header outside platform/ (tests excepted);
#   - inside project/Game, an include of a higher game area (GAME_AREAS,
#     lowest first) not listed in ALLOWED_GAME_EDGES, and a game area missing
#     from GAME_AREAS. Tests of an area may include any area: they put the
#     game together as the top area does.
# With EXPECT_VIOLATIONS, succeeds only when exactly that many are found
# (the check's own test runs it on a small fixture tree).

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayering: SOURCE_DIR not set")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(ENGINE_COMPONENTS Graphics Physics System AI SoundLibrary)
set(FRONT_COMPONENTS Vireo Gui Online)
# "From>To" pairs between components of one layer: the landscape reads its
# terrain textures through the render engine's texture manager; the game's UI
# host runs the UI runtime.
set(ALLOWED_EDGES "System>Graphics;System>Physics;Gui>Vireo")
# The game's areas, lowest first (docs/ARCHITECTURE.md explains the order).
set(GAME_AREAS ParticleSystem World Sound Gui Effects Animation Character Camera AI
  AnimalPopulation AnimalBehaviour Equipment Steering Player WorldObjects Flow)
# "From>To": the calls up the game's order that stay direct, each with why.
# Everything else a lower area needs of a higher one goes through a seam the
# higher side implements (IWorldHost, IEffectCamera, IEffectWorldObjects,
# the population, weapon and animal services), defined in Flow.
set(ALLOWED_GAME_EDGES
  "Gui>Equipment"                     # the HUD shows the player's weapon, scope and camera item
  "Gui>Player"                        # the HUD, its script functions and the message manager read the player
  "Character>AnimalPopulation"        # the character manager and the trophy photo read the animal types
  "Character>AnimalBehaviour"         # agent characters and avatars make and drive animal bodies
  "Character>Equipment"               # a character holds items; its conditions and falls read the held weapon
  "Character>Player"                  # the first-person controller and stance requests read the player
  "Camera>Player"                     # camera controllers follow the player's eye and aim
  "AnimalBehaviour>Equipment"         # an animal's hit reads the ammunition that struck it
  "Equipment>Player"                  # the photo camera reads the spotting share; ring targets score in a range
)
set(OS_HEADER_REGEX "^(unistd\\.h|sys/.*|pthread\\.h|fnmatch\\.h|dlfcn\\.h)$")

# Sets <out_layer> (a number; empty outside the checked tree) and <out_unit>
# for a path relative to SOURCE_DIR.
function(layer_of rel out_layer out_unit)
  set(layer "")
  set(unit "")
  if(rel MATCHES "^platform/")
    set(layer 0)
    set(unit platform)
  elseif(rel MATCHES "^components/([A-Za-z0-9_]+)/")
    set(unit ${CMAKE_MATCH_1})
    if(unit STREQUAL "Base")
      set(layer 1)
    elseif(unit STREQUAL "GameSystem")
      set(layer 2)
    elseif(unit IN_LIST ENGINE_COMPONENTS)
      set(layer 3)
    elseif(unit IN_LIST FRONT_COMPONENTS)
      set(layer 4)
    else()
      set(layer 3) # a new component counts as an engine component
    endif()
  elseif(rel MATCHES "^project/Game/")
    set(layer 5)
    set(unit Game)
  elseif(rel MATCHES "^project/Main/")
    set(layer 6)
    set(unit Main)
  elseif(rel MATCHES "^(tools|bench)/")
    set(layer 99)
    set(unit tools)
  endif()
  set(${out_layer} "${layer}" PARENT_SCOPE)
  set(${out_unit} "${unit}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE checked_files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp
  ${SOURCE_DIR}/components/*.h ${SOURCE_DIR}/components/*.cpp
  ${SOURCE_DIR}/project/*.h ${SOURCE_DIR}/project/*.cpp)
file(GLOB include_roots LIST_DIRECTORIES true
  ${SOURCE_DIR}/components/*/source ${SOURCE_DIR}/components/*/tests
  ${SOURCE_DIR}/project/*/source ${SOURCE_DIR}/project/*/tests
  ${SOURCE_DIR}/tools/*)
list(PREPEND include_roots ${SOURCE_DIR} ${SOURCE_DIR}/project)

set(violations "")
set(used_game_edges "")

file(GLOB game_areas LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/project/Game ${SOURCE_DIR}/project/Game/*)
foreach(area ${game_areas})
  if(IS_DIRECTORY ${SOURCE_DIR}/project/Game/${area} AND NOT area IN_LIST GAME_AREAS)
    list(APPEND violations "project/Game/${area}: a game area missing from GAME_AREAS")
  endif()
endforeach()

# Which layer's headers define each class (the lowest, when several do); a
# class defined in a source file is that file's own.
foreach(rel ${checked_files})
  if(rel MATCHES "/tests/" OR NOT rel MATCHES "\\.h$")
    continue()
  endif()
  layer_of("${rel}" layer unit)
  file(STRINGS ${SOURCE_DIR}/${rel} definitions
    REGEX "^[ \t]*(class|struct)[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*(final)?[ \t]*(:[^:]|\\{|$)")
  foreach(line ${definitions})
    string(REGEX MATCH "(class|struct)[ \t]+([A-Za-z_][A-Za-z0-9_]*)" _ "${line}")
    set(name ${CMAKE_MATCH_2})
    if(DEFINED owner_${name} AND NOT layer LESS owner_${name})
      continue()
    endif()
    set(owner_${name} ${layer})
    set(owner_file_${name} ${rel})
  endforeach()
endforeach()

foreach(rel ${checked_files})
  layer_of("${rel}" layer unit)
  get_filename_component(dir ${SOURCE_DIR}/${rel} DIRECTORY)
  set(is_test FALSE)
  if(rel MATCHES "/tests/")
    set(is_test TRUE)
  endif()

  file(STRINGS ${SOURCE_DIR}/${rel} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    string(REGEX MATCH "include[ \t]*([<\"])([^>\"]+)[>\"]" _ "${line}")
    set(bracket "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(bracket STREQUAL "<")
      if(NOT layer EQUAL 0 AND NOT is_test AND name MATCHES "${OS_HEADER_REGEX}")
        list(APPEND violations "${rel}: OS header <${name}> outside platform/")
      endif()
      continue()
    endif()
    set(target "")
    foreach(root ${dir} ${include_roots})
      if(EXISTS ${root}/${name} AND NOT IS_DIRECTORY ${root}/${name})
        get_filename_component(target ${root}/${name} ABSOLUTE)
        break()
      endif()
    endforeach()
    if(NOT target)
      continue()
    endif()
    file(RELATIVE_PATH target_rel ${SOURCE_DIR} ${target})
    layer_of("${target_rel}" target_layer target_unit)
    if(target_layer STREQUAL "")
      continue()
    endif()
    if(is_test AND target_unit STREQUAL "tools")
      continue()
    endif()
    if(NOT is_test AND rel MATCHES "^project/Game/([A-Za-z0-9_]+)/")
      set(area ${CMAKE_MATCH_1})
      if(target_rel MATCHES "^project/Game/([A-Za-z0-9_]+)/")
        set(target_area ${CMAKE_MATCH_1})
        list(FIND GAME_AREAS ${area} area_rank)
        list(FIND GAME_AREAS ${target_area} target_rank)
        if(target_rank GREATER area_rank AND area_rank GREATER -1)
          if("${area}>${target_area}" IN_LIST ALLOWED_GAME_EDGES)
            list(APPEND used_game_edges "${area}>${target_area}")
          else()
            list(APPEND violations "${rel}: include of ${target_rel}, a higher game area")
          endif()
        endif()
      endif()
    endif()
    if(target_layer GREATER layer)
      list(APPEND violations "${rel}: upward include of ${target_rel}")
    elseif(target_layer EQUAL layer AND NOT target_unit STREQUAL unit
           AND NOT "${unit}>${target_unit}" IN_LIST ALLOWED_EDGES)
      list(APPEND violations "${rel}: include of ${target_rel} across components of one layer")
    endif()
  endforeach()

  if(layer STREQUAL "" OR layer EQUAL 99)
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${rel} declarations
    REGEX "^[ \t]*(class|struct)[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*;")
  foreach(line ${declarations})
    string(REGEX MATCH "(class|struct)[ \t]+([A-Za-z_][A-Za-z0-9_]*)" _ "${line}")
    set(name ${CMAKE_MATCH_2})
    if(DEFINED owner_${name} AND owner_${name} GREATER layer)
      list(APPEND violations
        "${rel}: forward declaration of ${name}, which ${owner_file_${name}} defines in a higher layer")
    endif()
  endforeach()
endforeach()

# The allowed table only shrinks: a pair nothing uses any more goes.
foreach(edge ${ALLOWED_GAME_EDGES})
  string(REPLACE ">" ";" ends "${edge}")
  list(GET ends 0 from)
  list(GET ends 1 to)
  if(IS_DIRECTORY ${SOURCE_DIR}/project/Game/${from} AND IS_DIRECTORY ${SOURCE_DIR}/project/Game/${to}
     AND NOT edge IN_LIST used_game_edges)
    list(APPEND violations "ALLOWED_GAME_EDGES: ${edge} is no longer used")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/ReportFindings.cmake)
report_findings(layering violations "${violations}" "${EXPECT_VIOLATIONS}")
