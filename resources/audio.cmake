# The alarm window's sounds, generated into the application folder's audio/.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(vt_audio_out ${VT_APP_DIR}/audio/vt_alarm.wav ${VT_APP_DIR}/audio/vt_chime.wav)
add_custom_command(
  OUTPUT ${vt_audio_out}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/resources/make_tones.py ${VT_APP_DIR}/audio
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_tones.py
  COMMENT "Generating the alarm sounds")
add_custom_target(vt_audio ALL DEPENDS ${vt_audio_out})
