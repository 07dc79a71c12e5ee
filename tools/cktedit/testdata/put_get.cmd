twelve.ckt
