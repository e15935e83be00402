/*
 * Supplies lists for the preprocessor: a caller passes its own macro and gets it expanded once per
 * class row or once per attribute row. A class's full table is built by chaining, where
 * VR_ALL_<name> expands its base's full table and then its own VR_OWN_ list, ending at the empty
 * VR_ALL_none. Position carries meaning throughout, since row order fixes class bits and list
 * order fixes attribute indices. A new class therefore needs a row, a VR_OWN_ list and a VR_ALL_
 * chain, and the base named in the row must match the one in the chain.
 */
#pragma once

// The one table of element classes: everything per class (class records,
// value records, attribute-map and element classes, factory cases, name
// constants) is generated from it.
//
// VR_ELEMENT_CLASSES(C): C(name, base, Suffix) in class-bit order; the class
// in row n has class bit 1 << n; base "none" means no base class.
// VR_OWN_<name>(A): A(attribute, Type) for the attributes the class adds to
// its base's, in attribute-index order.
// VR_ALL_<name>(A): the whole attribute table, the base's first.

// The rows are aligned by hand; the formatter cannot settle on them.
// clang-format off
#define VR_ELEMENT_CLASSES(C)                           \
    C(element, none, Element)                           \
    C(asset, element, Asset)                            \
    C(transparent, asset, Transparent)                  \
    C(node, transparent, Node)                          \
    C(behavior, asset, Behavior)                        \
    C(contract, behavior, Contract)                     \
    C(group, node, Group)                               \
    C(timecontext, group, TimeContext)                  \
    C(scene, timecontext, Scene)                        \
    C(component, timecontext, Component)                \
    C(model, node, Model)                               \
    C(camera, node, Camera)                             \
    C(light, node, Light)                               \
    C(layer, node, Layer)                               \
    C(material, transparent, Material)                  \
    C(imagebase, asset, ImageBase)                      \
    C(image, imagebase, Image)                          \
    C(soundbase, asset, SoundBase)                      \
    C(music, soundbase, Music)                          \
    C(sound, soundbase, Sound)                          \
    C(video, imagebase, Video)                          \
    C(text, node, Text)                                 \
    C(buffer, element, Buffer)                          \
    C(modelbuffer, buffer, ModelBuffer)                 \
    C(imagebuffer, buffer, ImageBuffer)                 \
    C(scriptbuffer, buffer, ScriptBuffer)               \
    C(textbuffer, buffer, TextBuffer)                   \
    C(soundbuffer, buffer, SoundBuffer)                 \
    C(animationtrack, element, AnimationTrack)          \
    C(customevent, none, CustomEvent)                   \
    C(customfunction, none, CustomFunction)             \
    C(event, element, Event)                            \
    C(eventref, event, EventRef)                        \
    C(animateevent, event, AnimateEvent)                \
    C(logic, asset, Logic)                              \
    C(logicevent, event, LogicEvent)                    \
    C(performance, none, Performance)                   \
    C(memory, none, Memory)

// These two come first in each chain that reaches element, so globalactive is index 0 and active
// is index 1 there. An attribute added here moves the indices of all derived classes up by one.
#define VR_OWN_element(A) A(globalactive, Bool) A(active, Bool)
// Follows element's two, so name is index 2 and duration is index 6; a class derived from asset
// starts its own attributes at 7.
#define VR_OWN_asset(A)                                                                                   \
    A(name, String) A(priority, Int32) A(timeoffset, Int32) A(timeactive, Bool) A(duration, Int32)
#define VR_OWN_transparent(A) A(globalopacity, Float) A(opacity, Float)
// Node's twelve attributes follow the nine of transparent, so pivot is index 9 and orientation is
// 20. Classes directly on node, such as model, camera and text, start at 21.
#define VR_OWN_node(A)                                                                                    \
    A(pivot, Vector) A(localtransformdirty, Bool) A(rotation, Vector) A(positionvelocity, Vector)        \
    A(scale, Vector) A(rotationorder, UInt32) A(globaltransformdirty, Bool) A(rotationvelocity, Vector) \
    A(position, Vector) A(globaltransform, Matrix) A(localtransform, Matrix) A(orientation, UInt32)
#define VR_OWN_behavior(A) A(scriptbufref, Ref)
// An empty list still has to be defined, because VR_ALL_contract expands it; without it the name
// would stay in the output as an unexpanded call.
#define VR_OWN_contract(A)
#define VR_OWN_group(A)
// Group adds nothing, so these start at 21 as they would directly under node, and end with offset
// at 27.
#define VR_OWN_timecontext(A)                                                                             \
    A(pausetime, Int32) A(initialplaystate, Int32) A(playmode, Int32) A(looptime, Int32) A(time, Int32) \
    A(resettime, Int32) A(offset, Int32)
// Index 28 here is backgroundcolor, while in component it is slide. Sibling classes reuse the same
// numbers, so an index means something only together with its class.
#define VR_OWN_scene(A) A(backgroundcolor, Color)
#define VR_OWN_component(A) A(slide, Int32)
#define VR_OWN_model(A) A(modelbufref, Ref) A(materials, RefArray)
#define VR_OWN_camera(A)                                                                                  \
    A(orthographic, Bool) A(clipfar, Float) A(lookatlock, Bool) A(fogtype, UInt8) A(lookatpoint, Vector) \
    A(fov, Float) A(fogfar, Float) A(fogenable, Bool) A(fogmode, UInt8) A(fogcolor, Color)               \
    A(clipnear, Float) A(fognear, Float)
// Some names repeat in unrelated classes at other positions: diffuse is index 22 here but 12 in
// material. Look an attribute up through the class at hand and don't carry an index across.
#define VR_OWN_light(A)                                                                                   \
    A(outerconeangle, Float) A(diffuse, Color) A(range, Float) A(expfade, Float) A(linearfade, Float)    \
    A(ambient, Color) A(source, UInt8) A(brightness, Float) A(specular, Color) A(innerconeangle, Float)
// The attribute transparent shares its spelling with a class in the rows above. Names generated
// from both lists need distinct prefixes or scopes to keep them apart.
#define VR_OWN_layer(A)                                                                                   \
    A(x, Float) A(y, Float) A(layerheight, Float) A(transparent, Bool) A(layerwidth, Float)              \
    A(color, Color) A(pivotx, Float) A(pivoty, Float) A(border, Bool)
// Material derives from transparent and not from node, so it has opacity but no transform
// attributes, and its own list starts at index 9 with shadetype.
#define VR_OWN_material(A)                                                                                \
    A(shadetype, UInt8) A(zbufferwrite, UInt8) A(textures, RefArray) A(diffuse, Color)                   \
    A(specularpower, Float) A(blendmode, UInt8) A(specularenable, Bool) A(subsetindex, Int32)            \
    A(emissivepower, Float) A(fillmode, UInt8) A(ambient, Color) A(specular, Color) A(culling, UInt8)
// Builds on asset's seven, so scaleu is index 7 and imagebufref is 20. Both image and video
// inherit this whole range.
#define VR_OWN_imagebase(A)                                                                               \
    A(scaleu, Float) A(scalev, Float) A(mappingtype, UInt8) A(opacitypropagate, UInt8)                   \
    A(remotesource, String) A(pivotu, Float) A(pivotv, Float) A(mappingmode, UInt8) A(rotationuv, Float) \
    A(tilingmodehorz, UInt8) A(tilingmodevert, UInt8) A(positionu, Float) A(positionv, Float)            \
    A(imagebufref, Ref)
#define VR_OWN_image(A)
// Covers indices 7 to 11 for music and sound, which add nothing of their own and differ from each
// other only by class.
#define VR_OWN_soundbase(A)                                                                               \
    A(volume, Float) A(mediaduration, Float) A(remotesource, String) A(loop, Bool) A(balance, Float)
#define VR_OWN_music(A)
#define VR_OWN_sound(A)
// Video's base is imagebase, not soundbase, so volume, loop and balance are declared again here.
// They land at 21, 22 and 23, while soundbase has them at 7, 10 and 11.
#define VR_OWN_video(A) A(volume, Float) A(loop, Bool) A(balance, Float)
// The longest own list: eighteen attributes from boxwidth at 21 to boxheight at 38, which makes a
// table of 39.
#define VR_OWN_text(A)                                                                                    \
    A(boxwidth, Float) A(textcolor, Color) A(tracking, Float) A(size, Float) A(vertalign, UInt8)         \
    A(leading, Float) A(font, String) A(renderstyle, UInt8) A(textstring, String) A(backcolor, Color)    \
    A(vertscroll, Float) A(remotestringsource, String) A(texttype, UInt8) A(usebackcolor, Bool)          \
    A(wordwrap, Bool) A(horzscroll, Float) A(horzalign, UInt8) A(boxheight, Float)
// Buffer hangs directly off element, so buffers have no name or timing attributes from asset.
// bufferdata is index 2, and derived buffers start at 5.
#define VR_OWN_buffer(A) A(bufferdata, UInt8Array) A(vrsourcefilepath, String) A(bufferindex, Int32)
#define VR_OWN_modelbuffer(A) A(modeldata, String) A(boxmax, Vector) A(boxmin, Vector)
#define VR_OWN_imagebuffer(A)                                                                             \
    A(height, Int32) A(imagedata, String) A(width, Int32) A(numchannels, UInt8) A(hasalpha, Bool)
#define VR_OWN_scriptbuffer(A)                                                                            \
    A(scripttype, String) A(scriptdata, String) A(customfunctions, RefArray) A(customevents, RefArray)   \
    A(scriptname, String) A(scriptversion, Int32)
#define VR_OWN_textbuffer(A)
#define VR_OWN_soundbuffer(A)
// Also directly under element: atkeytime is index 2 and atkeyc2 is index 7.
#define VR_OWN_animationtrack(A)                                                                          \
    A(atkeytime, Int32Array) A(property, String) A(atkeyvalue, FloatArray) A(atkeycount, Int32)          \
    A(atkeyc1, FloatArray) A(atkeyc2, FloatArray)
// The base is none, so there is no active flag in front and name is index 0, not 2 as in asset.
#define VR_OWN_customevent(A) A(name, String) A(formalname, String) A(helpstring, String) A(category, String)
#define VR_OWN_customfunction(A) A(name, String) A(formalname, String) A(helpstring, String) A(category, String)
// The attribute named class is a C++ keyword, so a caller's macro has to paste or stringize the
// name and can't use it as a bare identifier. The list runs from index 2 to 13, which puts the
// single attribute of each derived event class at 14.
#define VR_OWN_event(A)                                                                                   \
    A(targetidlist, RefArray) A(class, String) A(isbubbly, Bool) A(name, String) A(autodelete, Bool)     \
    A(activeelementid, Ref) A(bubbletype, Int8) A(time, Float) A(targetid, Ref) A(param1, Variant)       \
    A(param2, Variant) A(global, Bool)
#define VR_OWN_eventref(A) A(referenceeventarray, RefArray)
#define VR_OWN_animateevent(A) A(tracksarray, RefArray)
// Logic has the same attribute table as asset but keeps its own row, and so its own class bit.
#define VR_OWN_logic(A)
#define VR_OWN_logicevent(A) A(resultslist, RefArray)
#define VR_OWN_performance(A) A(framecount, Int32)
// Another table without a base: its fourteen attributes take indices 0 to 13, and the averages are
// Float while the other entries are Int32.
#define VR_OWN_memory(A)                                                                                  \
    A(memdeallocsthisframe, Int32) A(membytesdeallocatedthisframe, Int32) A(memtotalallocs, Int32)       \
    A(memtotaldeallocs, Int32) A(memcurrentusage, Int32) A(membytesallocatedthisframe, Int32)            \
    A(memallocsthisframe, Int32) A(memmaxbytesallocedperframe, Int32) A(memavgdeallocsperframe, Float)   \
    A(memmaxallocsperframe, Int32) A(memavgallocsperframe, Float) A(membytesdeallocated, Int32)          \
    A(membytesallocated, Int32) A(memtrackingoverhead, Int32)

// Ends each chain. Classes without a base still go through it, so that a base of none can be
// handled by the same pattern as a real one.
#define VR_ALL_none(A)
#define VR_ALL_element(A) VR_ALL_none(A) VR_OWN_element(A)
// The base must be expanded before the own list. Swapping the two would renumber the inherited
// attributes, and an index valid for the base would no longer fit the derived class.
#define VR_ALL_asset(A) VR_ALL_element(A) VR_OWN_asset(A)
#define VR_ALL_transparent(A) VR_ALL_asset(A) VR_OWN_transparent(A)
#define VR_ALL_node(A) VR_ALL_transparent(A) VR_OWN_node(A)
#define VR_ALL_behavior(A) VR_ALL_asset(A) VR_OWN_behavior(A)
#define VR_ALL_contract(A) VR_ALL_behavior(A) VR_OWN_contract(A)
// Traced through, this gives element 2, asset 5, transparent 2, node 12 and group 0, so 21
// attributes.
#define VR_ALL_group(A) VR_ALL_node(A) VR_OWN_group(A)
#define VR_ALL_timecontext(A) VR_ALL_group(A) VR_OWN_timecontext(A)
#define VR_ALL_scene(A) VR_ALL_timecontext(A) VR_OWN_scene(A)
#define VR_ALL_component(A) VR_ALL_timecontext(A) VR_OWN_component(A)
#define VR_ALL_model(A) VR_ALL_node(A) VR_OWN_model(A)
#define VR_ALL_camera(A) VR_ALL_node(A) VR_OWN_camera(A)
#define VR_ALL_light(A) VR_ALL_node(A) VR_OWN_light(A)
#define VR_ALL_layer(A) VR_ALL_node(A) VR_OWN_layer(A)
// Goes straight to transparent: 2 + 5 + 2 inherited and 13 own make 22.
#define VR_ALL_material(A) VR_ALL_transparent(A) VR_OWN_material(A)
#define VR_ALL_imagebase(A) VR_ALL_asset(A) VR_OWN_imagebase(A)
#define VR_ALL_image(A) VR_ALL_imagebase(A) VR_OWN_image(A)
#define VR_ALL_soundbase(A) VR_ALL_asset(A) VR_OWN_soundbase(A)
#define VR_ALL_music(A) VR_ALL_soundbase(A) VR_OWN_music(A)
#define VR_ALL_sound(A) VR_ALL_soundbase(A) VR_OWN_sound(A)
// Passes through imagebase, giving 2 + 5 + 14 inherited plus 3 own, 24 in all.
#define VR_ALL_video(A) VR_ALL_imagebase(A) VR_OWN_video(A)
#define VR_ALL_text(A) VR_ALL_node(A) VR_OWN_text(A)
#define VR_ALL_buffer(A) VR_ALL_element(A) VR_OWN_buffer(A)
#define VR_ALL_modelbuffer(A) VR_ALL_buffer(A) VR_OWN_modelbuffer(A)
#define VR_ALL_imagebuffer(A) VR_ALL_buffer(A) VR_OWN_imagebuffer(A)
#define VR_ALL_scriptbuffer(A) VR_ALL_buffer(A) VR_OWN_scriptbuffer(A)
#define VR_ALL_textbuffer(A) VR_ALL_buffer(A) VR_OWN_textbuffer(A)
#define VR_ALL_soundbuffer(A) VR_ALL_buffer(A) VR_OWN_soundbuffer(A)
#define VR_ALL_animationtrack(A) VR_ALL_element(A) VR_OWN_animationtrack(A)
#define VR_ALL_customevent(A) VR_ALL_none(A) VR_OWN_customevent(A)
#define VR_ALL_customfunction(A) VR_ALL_none(A) VR_OWN_customfunction(A)
#define VR_ALL_event(A) VR_ALL_element(A) VR_OWN_event(A)
#define VR_ALL_eventref(A) VR_ALL_event(A) VR_OWN_eventref(A)
#define VR_ALL_animateevent(A) VR_ALL_event(A) VR_OWN_animateevent(A)
#define VR_ALL_logic(A) VR_ALL_asset(A) VR_OWN_logic(A)
// Traced through, 2 from element, 12 from event and 1 own make 15, with resultslist last at index
// 14.
#define VR_ALL_logicevent(A) VR_ALL_event(A) VR_OWN_logicevent(A)
#define VR_ALL_performance(A) VR_ALL_none(A) VR_OWN_performance(A)
#define VR_ALL_memory(A) VR_ALL_none(A) VR_OWN_memory(A)
// clang-format on
