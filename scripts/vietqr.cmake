# Makes the support dialog's QR image: a VietQR transfer to the build's bank
# account, encoded by Debian's qrencode. Run with -DBIN=970436
# -DACCOUNT=0123456789 -DOUT=file.png [-DQRENCODE=/usr/bin/qrencode].
#
# The payload is EMVCo's merchant-presented QR format as NAPAS profiles it for
# VietQR ("Technical Specifications on NAPAS QR Switching", part IV "QR code
# format"): every data object is ID (2 digits), length (2 digits), value.
if(NOT BIN MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR "MAROVANE_BANK_BIN must be the bank's six-digit NAPAS BIN, not '${BIN}'")
endif()
string(LENGTH "${ACCOUNT}" account_length)
if(NOT ACCOUNT MATCHES "^[0-9A-Za-z]+$" OR account_length GREATER 19)
  message(FATAL_ERROR "MAROVANE_BANK_ACCOUNT must be 1 to 19 letters or digits, not '${ACCOUNT}'")
endif()

function(tlv out id value)
  string(LENGTH "${value}" n)
  if(n LESS 10)
    set(n "0${n}")
  endif()
  set(${out} "${id}${n}${value}" PARENT_SCOPE)
endfunction()

# NAPAS 5.2.3.2, merchant account information template, ID 38 for VietQR:
#   00 globally unique identifier of NAPAS, "A000000727";
#   01 beneficiary organization: 00 the bank's BIN (acquirer ID), 01 the
#      account number (consumer ID);
#   02 service code, "QRIBFTTA" for a transfer to an account (QRIBFTTC would
#      be to a card).
tlv(bank 00 "${BIN}")
tlv(acct 01 "${ACCOUNT}")
tlv(guid 00 "A000000727")
tlv(beneficiary 01 "${bank}${acct}")
tlv(service 02 "QRIBFTTA")
tlv(napas 38 "${guid}${beneficiary}${service}")

# Root objects, in the order NAPAS lays them out:
#   00 payload format indicator "01" (5.2.1); 01 point of initiation "11",
#   static, no amount (5.2.2); 38 as above; 53 transaction currency "704",
#   the ISO 4217 code of the dong (5.2.5); 58 country code "VN".
set(payload "000201010211${napas}53037045802VN")

# 63 CRC, last as EMVCo requires: CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF, no
# reflection, no final XOR) over everything before it, including "6304".
string(APPEND payload "6304")
string(HEX "${payload}" hex)
string(LENGTH "${hex}" hexlen)
set(crc 65535)
set(i 0)
while(i LESS hexlen)
  string(SUBSTRING "${hex}" ${i} 2 byte)
  math(EXPR crc "${crc} ^ (0x${byte} << 8)")
  foreach(bit RANGE 7)
    math(EXPR crc "((${crc} << 1) ^ ((${crc} >> 15) * 0x1021)) & 0xFFFF")
  endforeach()
  math(EXPR i "${i} + 2")
endwhile()
math(EXPR crc "${crc}" OUTPUT_FORMAT HEXADECIMAL)
string(SUBSTRING "${crc}" 2 -1 crc)
string(TOUPPER "${crc}" crc)
string(LENGTH "${crc}" n)
while(n LESS 4)
  set(crc "0${crc}")
  math(EXPR n "${n} + 1")
endwhile()
string(APPEND payload "${crc}")

if(NOT QRENCODE)
  find_program(QRENCODE qrencode REQUIRED)
endif()
# Level M survives a smudge; 8-pixel modules and the standard 4-module quiet
# zone scan well from a screen.
execute_process(COMMAND "${QRENCODE}" -t PNG -l M -s 8 -m 4 -o "${OUT}.tmp" -- "${payload}"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "qrencode failed: ${err}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
