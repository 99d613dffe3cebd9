# The core libraries of the build tree QUILTWELL_BUILD, in link order (each after those that use it).
set(QUILTWELL_CORE_LIBRARIES
    ${QUILTWELL_BUILD}/engine/libquiltwell_engine.a
    ${QUILTWELL_BUILD}/decode/libquiltwell_decode.a
    ${QUILTWELL_BUILD}/write/libquiltwell_write.a
    ${QUILTWELL_BUILD}/layout/libquiltwell_layout.a
    ${QUILTWELL_BUILD}/libquiltwell_imagelist.a
    ${QUILTWELL_BUILD}/libquiltwell_platform.a)
